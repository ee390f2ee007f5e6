// Server roots as the registration records them, compared as paths.
#ifndef REMOVER_ROOTPATH_H
#define REMOVER_ROOTPATH_H

#include <string>

// `path` without repeated slashes, "." components and trailing slashes
// ("/srv//a/./b/" is "/srv/a/b"; "/" stays "/"). ".." is kept: without
// the file system it cannot be told what it leads to.
std::string rootPathForm(const std::string& path);

// True when a and b name the same directory as paths, byte for byte once
// written in that form.
bool sameRootPath(const std::string& a, const std::string& b);

// True when a and b are not the same path but could be taken for it: equal
// once letters are folded to one case and runs of blanks to one blank (as
// the directory compares them), or leading to the same directory on this
// host through links.
bool rootSpelledOtherwise(const std::string& a, const std::string& b);

// The same for host names: equal but for the case of letters, a final ".",
// or one being the other's first label.
bool hostSpelledOtherwise(const std::string& a, const std::string& b);

#endif

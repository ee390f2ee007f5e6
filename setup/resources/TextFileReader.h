// Buffered line reader over one file, used for property files.
#ifndef QV_SETUP_RESOURCES_TEXTFILEREADER_H
#define QV_SETUP_RESOURCES_TEXTFILEREADER_H

#include <cstdio>

enum { TEXT_WINDOW_SIZE = 2024 };

enum TextFileState { TEXTFILE_READING = 1, TEXTFILE_UPDATING = 2, TEXTFILE_AT_END = 3 };

struct TextFileReader {
    FILE* file;
    int position;  // next unread character in the window
    int count;     // characters buffered in the window
    int state;
    char window[TEXT_WINDOW_SIZE + 1];
};

// Mode 1 opens for update ("w+", truncating); any other mode for reading.
// Null when the file cannot be opened.
TextFileReader* OpenTextFile(const char* path, int mode);

// Copies the next line without its line feed into `line`, which must hold
// TEXT_WINDOW_SIZE + 1 characters, and returns its length; -1 at the end.
// A line longer than the window comes back in pieces.
int ReadTextLine(TextFileReader* reader, char* line);

void CloseTextFile(TextFileReader* reader);

#endif

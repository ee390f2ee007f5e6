// Stored password values: the Base64 text of the SHA-1 digest of the password.
#ifndef QV_SETUP_UTIL_PASSWORDVALUE_H
#define QV_SETUP_UTIL_PASSWORDVALUE_H

// The 28-character value of `password`, released by the caller with free();
// null for a null password or when memory runs out.
char* sha1_pw_enc(const char* password);

// 0 when `stored` is the value of `password`, non-zero otherwise.
int sha1_pw_cmp(const char* password, const char* stored);

char* setupSHA1_pw_enc(const char* password);
int setupSHA1_pw_cmp(const char* password, const char* stored);

#endif

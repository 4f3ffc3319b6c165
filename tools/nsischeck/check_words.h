// KMRCHECK.DLL's words: the reason word that the NSIS header hands on, and
// the texts of each verdict (swprintf formats; the path as given comes first).
#ifndef KMR_CHECK_WORDS_H
#define KMR_CHECK_WORDS_H

// The reason word of a path that others than the system and administrators may change.
#define KMR_CHECK_REASON L"writable"

#define KMR_CHECK_CHANGEABLE L"%ls can be changed by others than the system and administrators: %ls may change %ls"
#define KMR_CHECK_UNREADABLE L"%ls cannot be judged: the security of %ls cannot be read (error %lu)"
#define KMR_CHECK_ABSENT L"%ls cannot be judged: %ls does not exist"
#define KMR_CHECK_NOT_FULL L"%ls cannot be judged: it is not a full path of at most 259 characters"
#define KMR_CHECK_DEVICE L"%ls is a device or verbatim path, which Windows takes without resolving it"
#define KMR_CHECK_NOT_TEXT L"the path cannot be judged: it is longer than the setup's strings or not text of this code page"
#define KMR_CHECK_NOT_ADMIN L"who may change %ls is not checked: the setup does not run as an administrator"
#define KMR_CHECK_WINE \
    L"who may change %ls is not checked under Wine, which has no privilege separation and gives every file one " \
    L"default DACL"
#define KMR_CHECK_WINE_ON L"under Wine, %ls=1: who may change %ls is checked all the same (for tests)"

#endif

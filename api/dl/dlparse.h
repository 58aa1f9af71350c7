// Delimited lists whose items may hold the delimiter inside quotes or
// brackets. Reentrant: works on the caller's text and buffer only.
#ifndef VORQUAL_DLPARSE_H
#define VORQUAL_DLPARSE_H

extern "C" {
// Takes the next item of *list: leading white space skipped, the item ends at
// the first `delimiter` text outside every span opened by a character of
// `charsets` ('[', '{', '(' and '<' pair with their closing bracket, any other
// character with itself; a span counts only when its closer follows). `value`
// (room for the item and its NUL) receives the item without trailing white
// space; *list moves past the delimiter or onto the NUL. 0 for an item,
// DL_END_OF_LIST when only white space remains, DL_NULL_ARGUMENT for a null
// list, delimiter or value.
int dl_parse_list(const char** list, const char* delimiter, const char* charsets, char* value);
}

#endif

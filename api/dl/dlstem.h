// Word forms of one English word, used by text search to widen a search:
// its stem (Porter's algorithm), its plural and its verb endings. Each works
// in place on the caller's buffer, which must hold the result and its
// terminator (at most three characters more than the word), and returns the
// new length. No routine keeps state between calls: any thread may call them.
#ifndef VORQUAL_DLSTEM_H
#define VORQUAL_DLSTEM_H

// Verb endings of dl_conjugate.
enum {
  DL_CONJ_PAST = 1,                // walked
  DL_CONJ_PAST_PARTICIPLE = 2,     // walked
  DL_CONJ_THIRD_PERSON = 3,        // walks
  DL_CONJ_PRESENT_PARTICIPLE = 4,  // walking
};

// Replaces the word by its stem. Words of one or two characters stay as they
// are. All-upper words come back upper case, capitalized words capitalized,
// all others lower case.
int dl_stem(char* string);

// Replaces the word by its regular plural (city -> cities, box -> boxes); a
// word ending in s after a letter other than s, u or a counts as plural
// already. Letter case as for dl_stem.
int dl_plural(char* string);

// Appends the ending of type (DL_CONJ_...); the ending is upper case when
// the whole word is. Any other type empties the string and returns 0.
int dl_conjugate(char* string, int type);

#endif

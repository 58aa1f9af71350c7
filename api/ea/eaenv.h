// Option texts of environments: the settings an XML or DDL environment gives
// as words, parsed into its working record. Reentrant: they work on the
// caller's record and a private copy of the text.
#ifndef VORQUAL_EAENV_H
#define VORQUAL_EAENV_H

#include "eacommon.h"

int ea_wk_env_options(ea_env_wk* wk, const char* options, dl::Status* status);
int ea_wk_env_updates_options(ea_env_wk* wk, const char* options, dl::Status* status);

#endif

// Stand-ins for routines of later kernel units, with their final signatures.
// Each block goes when its unit lands.
#include "vkbase.h"

// ---- external parsing routines (document columns)
// No external parsing configuration is supported yet: the close form has no
// state to release, the open form yields no text (a failure for the caller).
extern "C" char* qvlexternal(short* /*BaseIdandName*/, char* /*TableName*/,
                             char* /*ColumnName*/, void** /*ColumnValuePtrs*/,
                             int* ColumnLength) {
  if (ColumnLength) *ColumnLength = 0;
  return nullptr;
}

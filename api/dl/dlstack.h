// Symbolic stack traces of the calling thread for crash reports, process
// dumps, trace files and logs: frames walked with the local unwinder and
// resolved from the debugging information into fixed-size records.
// Thread-safe: walks are serialised by Dl_stack_mtx; inside a signal handler
// a walk takes no lock, allocates nothing and reports names and addresses only.
#ifndef VORQUAL_DLSTACK_H
#define VORQUAL_DLSTACK_H

#include <cstdio>

#include "dlcommon.h"

enum {
  DL_STACK_MAX_FUNCTIONS = 50,   // frames walked at most in one trace
  DL_STACK_MAX_PARAMETERS = 12,  // parameter slots of a frame record
  DL_STACK_MAX_NAME = 255,       // longest name kept
  DL_STACK_MAX_FILENAME = 255,   // longest source file name kept
  DL_STACK_DISPLAY_SIZE = 67,    // a quoted 64-character string and the NUL
  DL_STACK_OPT_PARAMETERS = 1,   // option bit: resolve each frame's parameters
};

// One parameter of a frame.
typedef struct dl_stack_value {
  char name[DL_STACK_MAX_NAME + 1];         // empty when unknown
  char native_type[DL_STACK_MAX_NAME + 1];  // base type name and one '*' per pointer level
  void* address;       // its static address; for a pointer and for `this` its value
  bool address_valid;
  char display[DL_STACK_DISPLAY_SIZE];      // printable value; empty when none
} dl_stack_value_t;

// One frame; level 0 marks a record that holds no frame.
typedef struct dl_stack_function {
  int level;                                // 1 = the caller of the trace
  char return_type[DL_STACK_MAX_NAME + 1];  // empty when unknown
  char name[DL_STACK_MAX_NAME + 1];         // cut before its parameter list
  void* address;                            // the frame's code address
  bool address_valid;
  int num_parameters;  // as the debugging information lists them; at most
                       // DL_STACK_MAX_PARAMETERS of them are filled
  dl_stack_value_t parameters[DL_STACK_MAX_PARAMETERS];
  char filename[DL_STACK_MAX_FILENAME + 1];  // without folders; empty when unknown
  int line;                                  // 0 when unknown
} dl_stack_function_t;

// Starts the unwinder and the address lookup, once per process (the signal
// module's initialisation); with DL_STACK_DISABLED set every trace fails.
int dl_stack_init(dl_status_t* status);
// Releases the address lookup when dl_signal_safe allows it for the exit
// reason; later traces fail with DL_MODULE_FAILED.
void dl_stack_cleanup(int parm);

// Zeroes all num_functions records and fills at most DL_STACK_MAX_FUNCTIONS
// of them, innermost first. tid is 0 or the caller's own thread id.
int dl_stack_ttrace(int options, int tid, int num_functions, dl_stack_function_t* functions,
                    dl_status_t* status);
int dl_stack_trace(int options, int num_functions, dl_stack_function_t* functions,
                   dl_status_t* status);

// One frame as a line, cut to what fits into size bytes; its length.
int dl_stack_function_format(const dl_stack_function_t* function, int size, char* buffer);

// The caller's stack with parameters, written straight to the stream's
// descriptor after msg. A failed trace is written as an error line and the
// status cleared: always 0.
int dl_stack_fprintf(FILE* f, const char* msg, dl_status_t* status);

// A process dump: system information, then the calling thread's stack.
int dl_stack_trace_file(const char* filename, int processid, int options, dl_status_t* status);
// Dumps of other processes are not supported: always DL_NOT_SUPPORTED.
int dl_stack_dump_file(const char* filename, int parm, dl_status_t* status);

#endif

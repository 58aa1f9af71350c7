// Interactive prompting and the universal response tokens.

#include "dlprompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dldata.h"
#include "dlerror.h"
#include "dllocale.h"
#include "dlmsg.h"
#include "dlsignal.h"
#include "dlutenv.h"
#include "dlutil.h"

const dl_prompt_tokens_t dl_prompt_tokens_list[kDlPromptTokens] = {
    {"/", -8, "Execute the default action.           "},
    {"//", -9, "Skip to the command line.             "},
    {"/C", -10, "Enter the configuration subsystem.    "},
    {"/D", -2, "Execute the debugger.                 "},
    {"/E", -6, "Exit the prompting sequence.          "},
    {"/H", -4, "Obtain general help.                  "},
    {"/L", -11, "Produce picklist.                     "},
    {"/M", -12, "Skip to the menu.                     "},
    {"/N", -15, "Skip to next page of prompts.         "},
    {"/P", -16, "Skip to previous page of prompts.     "},
    {"/Q", -7, "Abort the program.                    "},
    {"/S", -14, "Restart the prompting sequence.       "},
    {"/V", -13, "Verify the current settings.          "},
    {"?", -3, "Obtain help about prompts.            "},
    {"??", -4, "Obtain general help.                  "},
    {"QUIT", -17, "Exit the program.                     "},
    {"^", -5, "Backup one prompt.                    "},
    {"^^", -6, "Exit the prompting sequence.          "},
};

const dl_table_t dl_prompt_tokens_table = {kDlPromptTokens, kDlPromptTokens, 8,
                                           static_cast<int32_t>(sizeof(dl_prompt_tokens_t)),
                                           dl_prompt_tokens_list};

namespace {

constexpr int kNameSize = 256;       // names of prompt files and of the log
constexpr int kAnswerSize = 65536;   // one answer
constexpr int kExitAnswerSize = 128;
constexpr int kEintrRetries = 10;
constexpr int kTypeCharacter = DL_DT_CHARACTER;
constexpr int kTypeString = DL_DT_STRING;
const char kHiddenAnswer[] = "********";

int Dl_prompt_initialized = 0;
char Dl_prompt_isatty = -1;
FILE* Dl_prompt_file = nullptr;
char Dl_prompt_filename[kNameSize];
FILE* Dl_prompt_deferred_file = nullptr;
char Dl_prompt_deferred_filename[kNameSize];
FILE* Dl_prompt_log = nullptr;
char Dl_prompt_logname[kNameSize];
int Dl_prompt_error = 0;

bool has(int options, uint32_t bit) { return (static_cast<uint32_t>(options) & bit) != 0; }

void out(const char* format, const char* text) {
  std::printf(format, text);
  std::fflush(stdout);
}

void out2(const char* format, const char* a, const char* b) {
  std::printf(format, a, b);
  std::fflush(stdout);
}

// Outcome of reading one line: 1 a line, 0 end of input, -1 error (errno).
int read_line(FILE* f, char* buf, int size) {
  errno = 0;
  if (!std::fgets(buf, size, f)) {
    int err = errno;
    bool eof = std::feof(f) && !std::ferror(f);
    std::clearerr(f);
    errno = eof ? 0 : err;
    return eof ? 0 : -1;
  }
  size_t len = std::strlen(buf);
  if (len > 0 && buf[len - 1] == '\n') {
    buf[--len] = '\0';
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    return 1;
  }
  // A line longer than the buffer: the rest is not a further answer.
  if (!std::feof(f)) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  return 1;
}

// Name check shared by prompt files and the log.
int check_name(const char* filename, dl_status_t* status) {
  if (!filename || !*filename) return DL_NULL_ARG(status, "filename");
  size_t len = std::strlen(filename);
  if (len >= static_cast<size_t>(kNameSize)) {
    DL_FAIL(status, DL_NAME_TOO_LONG);
    status->data[0] = static_cast<int32_t>(len);
    status->data[1] = kNameSize - 1;
    dl_status_text(status->buffer, filename);
    return status->error;
  }
  return 0;
}

FILE* open_file(const char* filename, int flags, const char* mode, dl_status_t* status) {
  int fd = open(filename, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    DL_SYSERR(status, errno);
    dl_status_file_args(status, filename);
    return nullptr;
  }
  FILE* f = fdopen(fd, mode);
  if (!f) {
    DL_SYSERR(status, errno);
    dl_status_file_args(status, filename);
    close(fd);
  }
  return f;
}

int close_file(FILE* f, const char* filename, dl_status_t* status) {
  if (std::fclose(f) != 0) {
    DL_SYSERR(status, errno);
    dl_status_file_args(status, filename);
    return status->error;
  }
  return 0;
}

int record(dl_status_t* status) {
  Dl_prompt_error = status->error;
  return status->error;
}

void write_log(const char* prompt, const char* answer) {
  if (!Dl_prompt_log) return;
  if (!prompt) prompt = "";
  const char* lead = "";
  if (prompt[0] == '\n') {
    lead = "\n";
    ++prompt;
  }
  std::fprintf(Dl_prompt_log, "%s/* %s */ %s\n", lead, prompt, answer);
  std::fflush(Dl_prompt_log);
}

int dl_prompt_init() {
  if (Dl_prompt_initialized != 0) return Dl_prompt_initialized;
  Dl_prompt_initialized = 1;
  const char* name = dl_getenv("DL_PROMPT_LOG");
  if (!Dl_prompt_log && name && *name) {
    dl::Status st(0);
    if (dl_prompt_open_log(name, &st) != 0) Dl_prompt_initialized = -1;
  }
  return Dl_prompt_initialized;
}

// Reads from the current prompt file. 0, or a result code.
int get_from_file(const char* prompt, char* answer, int size, int options) {
  bool quiet = has(options, DL_PROMPT_QUIET);
  bool noecho = has(options, DL_PROMPT_NOECHO);
  bool terminal = isatty(fileno(Dl_prompt_file)) != 0;
  if (terminal && !quiet) out("%s", prompt);
  int rc = read_line(Dl_prompt_file, answer, size);
  if (rc < 0 && errno == EINTR) {
    Dl_prompt_error = DL_USER_INTERRUPT;
    return DL_PROMPT_INTERRUPTED;
  }
  if (rc <= 0) {
    Dl_prompt_error = rc == 0 ? 0 : dl_errno_to_dlmsg(errno);
    dl::Status st(0);
    dl_prompt_close(&st);
    return rc == 0 ? DL_PROMPT_END_OF_INPUT : DL_PROMPT_FAILED;
  }
  if (!terminal) {
    if (!quiet) out("%s", prompt);
    if (!quiet && !noecho) out("%s\n", answer);
  } else if (!Dl_prompt_isatty && !noecho && !quiet &&
             !has(options, DL_PROMPT_NO_TRANSCRIPT)) {
    out("%s\n", answer);
  }
  return 0;
}

// Reads from standard input. 0, or a result code; end of input and read
// errors are returned to the caller instead of ending the process.
int get_from_stdin(const char* prompt, char* answer, int size, int options) {
  if (!has(options, DL_PROMPT_QUIET)) out("%s", prompt);
  int rc = -1;
  for (int tries = 0; tries <= kEintrRetries; ++tries) {
    rc = read_line(stdin, answer, size);
    if (rc >= 0 || errno != EINTR) break;
    if (dl_sys_poll_interrupt(1) != 0) break;
  }
  if (rc < 0) {
    int err = errno;
    Dl_prompt_error = dl_errno_to_dlmsg(err);
    if (err == EINTR) {
      out("%s", "\n");
      return DL_PROMPT_INTERRUPTED;
    }
    char text[512];
    dl::Status st(0);
    st.info = err;
    out("\nERROR %s in stdin detected.\n", dl_get_msg(Dl_prompt_error, sizeof text, text, &st));
    return DL_PROMPT_FAILED;
  }
  if (rc == 0) {
    Dl_prompt_error = 0;
    if (dl_sys_poll_interrupt(1) != 0) {
      out("%s", "\n");
      return DL_PROMPT_INTERRUPTED;
    }
    out("%s", "\nEOF in stdin detected.\n");
    return DL_PROMPT_END_OF_INPUT;
  }
  if (!Dl_prompt_isatty &&
      !has(options, DL_PROMPT_NOECHO | DL_PROMPT_QUIET | DL_PROMPT_NO_TRANSCRIPT))
    out("%s", answer[0] ? answer : "\n");
  return 0;
}

int dl_prompt_get_response(const char* prompt, const char* variable, char* answer, int size,
                           int options) {
  answer[0] = '\0';
  bool quiet = has(options, DL_PROMPT_QUIET);
  bool noecho = has(options, DL_PROMPT_NOECHO);
  const char* value = (variable && *variable) ? dl_getenv(variable) : nullptr;
  if (value && *value) {
    size_t len = std::strlen(value);
    if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
    std::memcpy(answer, value, len);
    answer[len] = '\0';
    char* nl = std::strpbrk(answer, "\r\n");
    if (nl) *nl = '\0';
    if (!quiet) {
      if (noecho)
        out("%s\n", prompt);
      else
        out2("%s%s\n", prompt, answer);
    }
    return 0;
  }
  if (noecho) dl_echo(0);
  int rc = Dl_prompt_file ? get_from_file(prompt, answer, size, options)
                          : get_from_stdin(prompt, answer, size, options);
  if (noecho) {
    dl_echo(1);
    out("%s", "\n");
  }
  return rc;
}

// Cuts each "/*" up to the next "*/" and the blanks after it out of the
// answer; an unterminated comment stays.
void dl_prompt_handle_comments(char* answer) {
  char* start;
  char* from = answer;
  while ((start = std::strstr(from, "/*")) != nullptr) {
    char* end = std::strstr(start + 2, "*/");
    if (!end) return;
    end += 2;
    while (*end == ' ' || *end == '\t') ++end;
    std::memmove(start, end, std::strlen(end) + 1);
    from = start;
  }
}

// The token's 8-byte key: zero-padded, trailing blanks dropped, upper-cased.
void token_key(const char* text, char key[8]) {
  std::memset(key, 0, 8);
  int n = 0;
  for (; n < 8 && text[n]; ++n) key[n] = text[n];
  while (n > 0 && key[n - 1] == ' ') key[--n] = '\0';
  for (int i = 0; i < n; ++i) key[i] = static_cast<char>(dl_locale_toupper(key[i] & 0xff));
}

// The action of a token, or 0 when text is no token.
int dl_prompt_token_action(const char* text) {
  char key[8];
  token_key(text, key);
  int row = dl_table_locate_entry(&dl_prompt_tokens_table, key);
  return row < 0 ? 0 : dl_prompt_tokens_list[row].action;
}

bool is_yes(const char* text) {
  char up[4] = {0};
  size_t len = std::strlen(text);
  if (len > 3) return false;
  for (size_t i = 0; i < len; ++i) up[i] = static_cast<char>(dl_locale_toupper(text[i] & 0xff));
  return std::strcmp(up, "Y") == 0 || std::strcmp(up, "YES") == 0;
}

// Asks whether to leave; exits with 0 on Y or YES, else the caller goes on.
int dl_prompt_exit() {
  out("%s", "\nDo you really want to exit? ");
  char answer[kExitAnswerSize] = {0};
  if (Dl_prompt_file) {
    if (read_line(Dl_prompt_file, answer, sizeof answer) <= 0) answer[0] = '\0';
  } else if (!dl_gets(answer, sizeof answer)) {
    answer[0] = '\0';
  }
  write_log("\nDo you really want to exit? ", answer);
  if (!Dl_prompt_isatty) out("%s\n", answer);
  if (is_yes(answer)) dl_exit(0);
  return DL_PROMPT_DECLINED_EXIT;
}

int conversion_options(int options) {
  static const struct {
    uint32_t bit;
    int32_t conv;
  } kMap[] = {{DL_PROMPT_UPPER, DL_DATA_OPT_UPS},     {DL_PROMPT_LOWER, DL_DATA_OPT_DNS},
              {DL_PROMPT_LEFT, DL_DATA_OPT_LJ},       {DL_PROMPT_RIGHT, DL_DATA_OPT_RJ},
              {DL_PROMPT_SIGN_FIRST, DL_DATA_OPT_SF}, {DL_PROMPT_ZERO_FILL, DL_DATA_OPT_ZF}};
  int32_t conv = 0;
  for (const auto& m : kMap)
    if (has(options, m.bit)) conv |= m.conv;
  return conv;
}

// Option sets that a text target cannot honour.
bool illegal_text_options(int options) {
  return (has(options, DL_PROMPT_LEFT) && has(options, DL_PROMPT_RIGHT)) ||
         (has(options, DL_PROMPT_UPPER) && has(options, DL_PROMPT_LOWER)) ||
         (has(options, DL_PROMPT_LEFT) && has(options, DL_PROMPT_ZERO_FILL));
}

// Outcome of one answer: 1 asks again, else the result of dl_prompt.
struct Outcome {
  bool again;
  int result;
};

Outcome convert_answer(char* answer, void* buffer, int data_type, int length, int options) {
  int len = static_cast<int>(std::strlen(answer));
  int32_t rc = dl_data_convert(answer, kTypeString, len + 1, buffer, data_type, length,
                               conversion_options(options));
  if (rc == 0) return {false, len};
  switch (rc) {
    case -1006:
      out("%s", "Please enter a valid number\n");
      return {true, 0};
    case -1001:
      out("%s", "Please enter a smaller value\n");
      return {true, 0};
    case -1007:
      out("%s", "Please enter a character string\n");
      return {true, 0};
    default:
      Dl_prompt_error = rc;
      return {false, DL_PROMPT_FAILED};
  }
}

}  // namespace

extern "C" int dl_prompt(const char* prompt, void* buffer, const char* variable, int data_type,
                         int length, int options) {
  if (dl_prompt_init() < 0) {
    Dl_prompt_error = DL_MODULE_FAILED;
    return DL_PROMPT_FAILED;
  }
  if (!prompt) prompt = "";
  if (!buffer) {
    Dl_prompt_error = DL_NULL_ARGUMENT;
    return DL_PROMPT_FAILED;
  }
  Dl_prompt_isatty = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (data_type == kTypeCharacter || data_type == kTypeString) {
    if (illegal_text_options(options)) {
      out("%s", "Illegal combination of options\n");
      return DL_PROMPT_FAILED;
    }
    if (length == 0) {
      out("%s", "Illegal length\n");
      return DL_PROMPT_FAILED;
    }
  }
  static char answer[kAnswerSize];
  for (;;) {
    int rc = dl_prompt_get_response(prompt, variable, answer, sizeof answer, options);
    if (rc != 0) return rc;
    if (has(options, DL_PROMPT_COMMENTS)) dl_prompt_handle_comments(answer);
    write_log(prompt, has(options, DL_PROMPT_NOECHO) ? kHiddenAnswer : answer);
    int action = dl_prompt_token_action(answer);
    if (action == -2) return DL_PROMPT_FAILED;
    if (action == -7) return dl_prompt_exit();
    if (action != 0) return action;
    if (has(options, DL_PROMPT_TRIM)) {
      size_t n = std::strlen(answer);
      while (n > 0 && answer[n - 1] == ' ') answer[--n] = '\0';
    }
    if (answer[0] == '\0') {
      if (has(options, DL_PROMPT_REQUIRED)) {
        out("%s", "Response is required\n");
        continue;
      }
      dl_data_mimic_NULL(buffer, data_type, length);
      return 0;
    }
    Outcome o = convert_answer(answer, buffer, data_type, length, options);
    if (!o.again) return o.result;
  }
}

extern "C" const char* dl_prompt_token(int number) {
  switch (number) {
    case -17: return "QUIT";
    case -16: return "/P";
    case -15: return "/N";
    case -14: return "/S";
    case -13: return "/V";
    case -12: return "/M";
    case -11: return "/L";
    case -10: return "/C";
    case -9: return "//";
    case -8: return "/";
    case -7: return "/Q";
    case -6: return "^^";
    case -5: return "^";
    case -4: return "??";
    case -3: return "?";
    case -2: return "/D";
    default: break;
  }
  static char unknown[32];
  std::snprintf(unknown, sizeof unknown, "UNKNOWN (%d %d)", number, Dl_prompt_error);
  return unknown;
}

extern "C" int dl_prompt_number(const char* token) {
  if (!token) return 0;
  int action = dl_prompt_token_action(token);
  return action != 0 ? action : static_cast<int>(std::strlen(token));
}

extern "C" void dl_prompt_help(void) {
  std::printf("Universal Response Tokens:\n\n");
  for (const auto& t : dl_prompt_tokens_list) std::printf("%-2.2s   %s\n", t.token, t.description);
  std::printf("\n\n");
  std::fflush(stdout);
}

extern "C" int dl_prompt_open(const char* filename, dl_status_t* status) {
  status->clear();
  if (check_name(filename, status) != 0) return record(status);
  if (Dl_prompt_file) {
    if (Dl_prompt_deferred_file) {
      DL_FAIL(status, DL_PROMPT_NESTED);
      dl_status_text(status->buffer, filename);
      return record(status);
    }
    Dl_prompt_deferred_file = Dl_prompt_file;
    std::memcpy(Dl_prompt_deferred_filename, Dl_prompt_filename, kNameSize);
    Dl_prompt_file = nullptr;
    Dl_prompt_filename[0] = '\0';
  }
  FILE* f = open_file(filename, O_RDONLY, "r", status);
  if (!f) {
    Dl_prompt_file = Dl_prompt_deferred_file;
    std::memcpy(Dl_prompt_filename, Dl_prompt_deferred_filename, kNameSize);
    Dl_prompt_deferred_file = nullptr;
    Dl_prompt_deferred_filename[0] = '\0';
    return record(status);
  }
  Dl_prompt_file = f;
  dl_status_text(Dl_prompt_filename, filename);
  return 0;
}

extern "C" int dl_prompt_close(dl_status_t* status) {
  status->clear();
  if (!Dl_prompt_file) return 0;
  FILE* f = Dl_prompt_file;
  Dl_prompt_file = nullptr;
  int rc = close_file(f, Dl_prompt_filename, status);
  Dl_prompt_file = Dl_prompt_deferred_file;
  std::memcpy(Dl_prompt_filename, Dl_prompt_deferred_filename, kNameSize);
  Dl_prompt_deferred_file = nullptr;
  Dl_prompt_deferred_filename[0] = '\0';
  if (!Dl_prompt_file) Dl_prompt_filename[0] = '\0';
  return rc != 0 ? record(status) : 0;
}

extern "C" const char* dl_prompt_filename(void) {
  return Dl_prompt_file ? Dl_prompt_filename : nullptr;
}

extern "C" int dl_prompt_error(void) { return Dl_prompt_error; }

extern "C" int dl_prompt_open_log(const char* filename, dl_status_t* status) {
  status->clear();
  if (Dl_prompt_log && dl_prompt_close_log(status) != 0) return status->error;
  if (check_name(filename, status) != 0) return record(status);
  // The log may hold answers: never written through a planted link.
  FILE* f = open_file(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, "w", status);
  if (!f) return record(status);
  Dl_prompt_log = f;
  dl_status_text(Dl_prompt_logname, filename);
  return 0;
}

extern "C" int dl_prompt_close_log(dl_status_t* status) {
  status->clear();
  if (!Dl_prompt_log) return 0;
  FILE* f = Dl_prompt_log;
  Dl_prompt_log = nullptr;
  int rc = close_file(f, Dl_prompt_logname, status);
  Dl_prompt_logname[0] = '\0';
  return rc != 0 ? record(status) : 0;
}

extern "C" char* dl_gets(char* buffer, int bufsize) {
  if (!buffer || bufsize < 2) {
    errno = EINVAL;
    return nullptr;
  }
  bool terminals = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  const char* prefix = terminals ? "" : "\n";
  errno = 0;
  if (!std::fgets(buffer, bufsize - 1, stdin)) {
    bool eof = std::feof(stdin) && !std::ferror(stdin);
    int err = eof ? 0 : errno;
    std::clearerr(stdin);
    if (eof && dl_sys_poll_interrupt(0) != 0) {
      err = EINTR;
    } else if (err == 0) {
      std::printf("%sEOF in stdin detected.\n", prefix);
    } else if (err != EINTR) {
      std::printf("%sError reading from stdin: %d\n", prefix, err);
    }
    std::fflush(stdout);
    errno = err;
    return nullptr;
  }
  size_t len = std::strlen(buffer);
  if (len > 0 && buffer[len - 1] == '\n') buffer[--len] = '\0';
  if (len > 0 && buffer[len - 1] == '\r') buffer[--len] = '\0';
  if (!terminals) {
    std::printf("%.*s\n", bufsize, buffer);
    std::fflush(stdout);
  }
  return buffer;
}

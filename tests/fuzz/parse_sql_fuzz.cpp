// libFuzzer target: every input is one statement text, parsed in each SQL
// dialect and with the backslash escape; the parse handle of each parse is
// deleted again, so a leak of a parse shows in the sanitizer's report.
// Inputs are taken as text up to their first NUL byte.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dlmem.h"
#include "dlprssql.h"

namespace {

const char* const kDialects[] = {
    "",
    "SQL_SYNTAX=ORACLE",
    "SQL_SYNTAX=SQLSERVER",
    "SQL_SYNTAX=ODBC",
    "SQL_ESCAPE='\\\\'",
};

void parse_once(const std::string& sql, const char* options) {
  int handle = 0;
  dl_node_t* root = nullptr;
  dl::Status status(0);
  int rc = dl_parse_sql(sql.c_str(), options, &status, &handle, &root);
  if (rc == 0 && root) {
    // Read the whole tree once, as a caller would.
    char line[256];
    dl_print_sql_node(root, line, sizeof line);
    (void)dl_get_sql_identifier(root);
  }
  if (handle) dl_mem_idel_handle(handle, __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sql(reinterpret_cast<const char*>(data), size);
  sql.resize(sql.find('\0') == std::string::npos ? sql.size() : sql.find('\0'));
  for (const char* options : kDialects) parse_once(sql, options);
  return 0;
}

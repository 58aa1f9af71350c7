// Helpers shared by the activity monitor tests: the logs directory of a
// scenario process, today's history logs split at tabs, message texts, and
// the runner that starts a named scenario in a fresh process over a new
// logs directory (the logs directory is fixed per process).
#ifndef VORQUAL_TESTS_DLMON_FIXTURE_H
#define VORQUAL_TESTS_DLMON_FIXTURE_H

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dlmon.h"
#include "dlmsg.h"
#include "../fixtures/dlchild.h"

extern char** environ;

namespace dlmontest {

inline std::string logs() { return std::getenv("VORQUAL_LOGS"); }
inline std::string at(const std::string& name) { return logs() + "/" + name; }

// The history log name of a kind ("statements_" ...) for the local day of t.
inline std::string day_name(const std::string& prefix, time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%04d%02d%02d.txt", prefix.c_str(), tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Today's history log of a kind, in the logs directory.
inline std::string today_log(const char* prefix) { return at(day_name(prefix, time(nullptr))); }

// The lines of a file split at tabs.
inline std::vector<std::vector<std::string>> tab_lines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(dltest::read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  return lines;
}

// The lines of today's history log of a kind split at tabs.
inline std::vector<std::vector<std::string>> log_lines(const char* prefix) {
  return tab_lines(today_log(prefix));
}

inline std::string message(const dl::Status& st) {
  char text[512];
  dl_get_msg(st.error, sizeof text, text, &st);
  return text;
}

// An environment file beside the logs directory.
inline std::string env_file() {
  std::string path = logs() + "/../env.xml";
  dltest::write_file(path, "<environment/>\n");
  return path;
}

using Scenarios = std::map<std::string, std::function<void()>>;

// The environment of a scenario process: this one's without monitor
// settings, with `variable`=name and the logs directory `logs_dir` (made
// here). With `utc` also TZ=UTC and no trace or dump settings.
inline std::vector<std::string> scenario_env(const char* variable, const std::string& logs_dir,
                                             const std::string& name, bool utc = false) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "VORQUAL_LOGS", 12) == 0 || std::strncmp(*e, "DL_MON_", 7) == 0)
      continue;
    if (utc && (std::strncmp(*e, "TZ=", 3) == 0 || std::strncmp(*e, "DL_TRACE", 8) == 0 ||
                std::strncmp(*e, "VORQUAL_DUMP_FILE", 17) == 0))
      continue;
    env.push_back(*e);
  }
  mkdir(logs_dir.c_str(), 0770);
  env.push_back("VORQUAL_LOGS=" + logs_dir);
  if (utc) env.push_back("TZ=UTC");
  env.push_back(std::string(variable) + "=" + name);
  return env;
}

// Runs this test program with only test `runner` (a scenario runner).
inline dltest::ChildResult run_scenario_process(const char* runner,
                                                const std::vector<std::string>& env) {
  return dltest::run_child("/proc/self/exe",
                           {"dl_tests", std::string("--gtest_filter=") + runner}, env);
}

// Runs scenario `name` in a new process over a fresh logs directory (see
// scenario_env); with `utc`, "@DIR@" in an extra setting stands for the
// scenario's directory.
inline void run_scenario_child(const char* variable, const char* runner, const std::string& name,
                               const std::vector<std::string>& extra, bool utc = false) {
  dltest::TempDir dir;
  std::vector<std::string> env = scenario_env(variable, dir.path() + "/logs", name, utc);
  for (const auto& s : extra) {
    std::string v = s;
    size_t p = utc ? v.find("@DIR@") : std::string::npos;
    if (p != std::string::npos) v.replace(p, 5, dir.path());
    env.push_back(v);
  }
  auto r = run_scenario_process(runner, env);
  EXPECT_TRUE(r.exited_ok()) << name << ":\n" << r.out;
}

// The body of a scenario runner test: runs the scenario `variable` names,
// skips outside a scenario process.
inline void run_named_scenario(const char* variable, const Scenarios& scenarios) {
  const char* name = std::getenv(variable);
  if (!name) GTEST_SKIP() << "runs only in a scenario process";
  auto it = scenarios.find(name);
  ASSERT_NE(it, scenarios.end()) << name;
  it->second();
}

}  // namespace dlmontest

#endif  // VORQUAL_TESTS_DLMON_FIXTURE_H

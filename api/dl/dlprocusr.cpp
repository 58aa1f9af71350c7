// Running as another user: the capability test, the account lookup, the
// password check through PAM and the sudo command line.

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dlerror.h"
#include "dlmem.h"
#include "dlproc.h"
#include "dlsignal.h"
#include "dlutstr.h"

namespace {

constexpr const char* kPamService = "vorqual";  // the host's "other" policy when absent

bool cap_effective(const __user_cap_data_struct* data, int cap) {
  return (data[CAP_TO_INDEX(cap)].effective & CAP_TO_MASK(cap)) != 0;
}

int no_user(const char* username, dl_status_t* status) {
  DL_FAIL(status, DL_FILE_NO_OWNER);
  dl_status_text(status->buffer, username);
  return status->error;
}

// Answers PAM's prompts with the password; PAM frees the answers.
int pam_conversation(int num_msg, const struct pam_message** msg, struct pam_response** resp,
                     void* appdata) {
  if (num_msg <= 0 || num_msg > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* r =
      static_cast<pam_response*>(std::calloc(static_cast<size_t>(num_msg), sizeof(pam_response)));
  if (!r) return PAM_BUF_ERR;
  const char* password = static_cast<const char*>(appdata);
  for (int i = 0; i < num_msg; ++i) {
    int style = msg[i]->msg_style;
    if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON) continue;
    r[i].resp = strdup(password);
    if (!r[i].resp) {
      for (int j = 0; j < i; ++j)
        if (r[j].resp) {
          explicit_bzero(r[j].resp, std::strlen(r[j].resp));
          std::free(r[j].resp);
        }
      std::free(r);
      return PAM_BUF_ERR;
    }
  }
  *resp = r;
  return PAM_SUCCESS;
}

}  // namespace

int dl_proc_can_change_user(bool* allowed, dl_status_t* status) {
  status->clear();
  *allowed = false;
  __user_cap_header_struct head;
  std::memset(&head, 0, sizeof head);
  head.version = _LINUX_CAPABILITY_VERSION_3;
  head.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  std::memset(data, 0, sizeof data);
  if (syscall(SYS_capget, &head, data) != 0) return DL_SYSERR(status, errno);
  *allowed = cap_effective(data, CAP_SETUID) && cap_effective(data, CAP_SETGID);
  return 0;
}

int dl_proc_lookup_account(const char* username, dl_proc_account* account, dl_status_t* status) {
  status->clear();
  if (!username || !*username) return no_user("", status);
  long want = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = want > 0 ? static_cast<size_t>(want) : 16384;
  for (;;) {
    char* buf = static_cast<char*>(dl_mem_imalloc(DL_MEM_DATA_HANDLE, size, 0, __FILE__, __LINE__));
    if (!buf) return DL_NOMEM(status, "pbuf", size);
    struct passwd pw, *found = nullptr;
    int rc;
    do rc = getpwnam_r(username, &pw, buf, size, &found);
    while (rc == EINTR && dl_sys_poll_interrupt(0) == 0);
    if (rc == ERANGE && size < (1u << 20)) {
      dl_mem_ifree(DL_MEM_DATA_HANDLE, buf, __FILE__, __LINE__);
      size *= 4;
      continue;
    }
    if (rc == 0 && found) {
      try {
        account->uid = pw.pw_uid;
        account->gid = pw.pw_gid;
        account->name = pw.pw_name;
        account->home = pw.pw_dir ? pw.pw_dir : "";
        account->shell = pw.pw_shell ? pw.pw_shell : "";
        int n = 32;
        account->groups.assign(static_cast<size_t>(n), 0);
        if (getgrouplist(pw.pw_name, pw.pw_gid, account->groups.data(), &n) < 0) {
          account->groups.assign(static_cast<size_t>(n), 0);
          if (getgrouplist(pw.pw_name, pw.pw_gid, account->groups.data(), &n) < 0) n = 0;
        }
        account->groups.resize(static_cast<size_t>(n));
        if (account->groups.empty()) account->groups.push_back(pw.pw_gid);
      } catch (const std::bad_alloc&) {
        DL_NOMEM(status, "account", 0);
      }
    }
    dl_mem_ifree(DL_MEM_DATA_HANDLE, buf, __FILE__, __LINE__);
    if (status->error) return status->error;
    if (rc) {
      DL_SYSERR(status, rc);
      return status->error;
    }
    return found ? 0 : no_user(username, status);
  }
}

int dl_proc_authenticate_user(const char* username, const char* password, uid_t* uid, gid_t* gid,
                              dl_status_t* status) {
  status->clear();
  *uid = 0;
  *gid = 0;
  dl_proc_account account;
  if (dl_proc_lookup_account(username, &account, status)) return status->error;
  // An empty password is refused as PAM_DISALLOW_NULL_AUTHTOK would.
  if (!password || !*password) return no_user(username, status);
  struct pam_conv conv = {pam_conversation, const_cast<char*>(password)};
  pam_handle_t* pamh = nullptr;
  int rc = pam_start(kPamService, account.name.c_str(), &conv, &pamh);
  if (rc == PAM_SUCCESS) rc = pam_authenticate(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // Expired accounts and passwords, locked accounts, access rules.
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (pamh) pam_end(pamh, rc);
  if (rc != PAM_SUCCESS) return no_user(username, status);
  *uid = account.uid;
  *gid = account.gid;
  return 0;
}

int dl_proc_sudo(char* cmd, const char* commandline, const char* username, const char* password,
                 bool shell) {
  (void)shell;
  // No -E and no LD_LIBRARY_PATH: the caller's environment does not cross
  // the change of user.
  int len = std::sprintf(cmd, "%s -p \"\" -k -u ", password && *password ? "sudo -S" : "sudo -n");
  len += dl_shell_quote(cmd + len, username ? username : "");
  len += std::sprintf(cmd + len, " -- %s", commandline ? commandline : "");
  return len;
}

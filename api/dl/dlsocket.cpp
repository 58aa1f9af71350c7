// The socket layer's host-name and address queries of this machine.

#include "dlsocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dlerror.h"
#include "dlthread.h"

namespace {

dl::GlobalObject<dl::Mtx> Dl_socket_mtx("Dl_socket_mtx", __FILE__, __LINE__);

constexpr size_t kHostSize = 256;  // gethostname's name, terminator included

// A system error: the socket message number of err.
int fail_errno(dl::Status* st, int err, const char* what, const char* routine, int line) {
  dl_status_syserr(st, err, __FILE__, routine, line);
  st->error = dl::Socket::error_to_dlmsg(err);
  dl_status_text(st->buffer, what);
  return st->error;
}

// A resolver failure: its message number, the code in info and data[0].
int fail_eai(dl::Status* st, int code, const char* node, const char* routine, int line) {
  int err = errno;
  dl_status_fail(st, dl::Socket::eai_error_to_dlmsg(code), __FILE__, routine, line);
  st->info = code;
  st->data[0] = code;
  dl_status_text(st->buffer, node);
  dl_status_text(st->native_error, code == EAI_SYSTEM ? dl_error_msg(err) : gai_strerror(code));
  return st->error;
}

// Copies text into a caller's buffer of len bytes: a text that does not fit
// is an error with the length needed.
int copy_out(dl::Status* st, char* out, size_t len, const char* text, const char* routine,
             int line) {
  size_t n = std::strlen(text);
  if (n + 1 > len) {
    dl_status_fail(st, DL_BUFFER_TOO_SMALL, __FILE__, routine, line);
    st->info = static_cast<int32_t>(n + 1);
    dl_status_text(st->buffer, text);
    return st->error;
  }
  std::memcpy(out, text, n + 1);
  return 0;
}

int local_hostname(char (&host)[kHostSize], dl::Status* st, const char* routine) {
  if (gethostname(host, sizeof host) != 0)
    return fail_errno(st, errno, "gethostname", routine, __LINE__);
  host[sizeof host - 1] = '\0';
  return 0;
}

int resolve(const char* host, int flags, addrinfo** res, dl::Status* st, const char* routine) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  *res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, res);
  if (rc != 0) return fail_eai(st, rc, host, routine, __LINE__);
  return 0;
}

bool loopback_or_link_local(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
  return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
}

}  // namespace

namespace dl {

int Socket::initialized = 0;

int Socket::init(dl::Status* status) {
  status->clear();
  if (initialized == 1) return 0;
  dl::MtxGuard guard(Dl_socket_mtx.obj);
  if (initialized == -1) {
    DL_FAIL(status, DL_MODULE_FAILED);
    dl_status_text(status->buffer, "dl::Socket");
    dl_status_text(status->msgs[0], "dl::Socket");
    return status->error;
  }
  initialized = 1;
  return 0;
}

int Socket::get_nodename(char* nodename, size_t len, dl::Status* status) {
  status->clear();
  if (!nodename) return DL_NULL_ARG(status, "nodename");
  if (len > 0) nodename[0] = '\0';
  if (init(status)) return status->error;
  char host[kHostSize];
  if (local_hostname(host, status, "get_nodename")) return status->error;
  addrinfo* res = nullptr;
  if (resolve(host, 0, &res, status, "get_nodename")) return status->error;
  int last = EAI_NONAME;
  char name[NI_MAXHOST];
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    last = getnameinfo(ai->ai_addr, ai->ai_addrlen, name, sizeof name, nullptr, 0, NI_NOFQDN);
    if (last == 0) break;
  }
  freeaddrinfo(res);
  if (last != 0) return fail_eai(status, last, host, "get_nodename", __LINE__);
  return copy_out(status, nodename, len, name, "get_nodename", __LINE__);
}

int Socket::get_full_nodename(char* nodename, size_t len, dl::Status* status) {
  status->clear();
  if (!nodename) return DL_NULL_ARG(status, "nodename");
  if (len > 0) nodename[0] = '\0';
  if (init(status)) return status->error;
  char host[kHostSize];
  if (local_hostname(host, status, "get_full_nodename")) return status->error;
  addrinfo* res = nullptr;
  if (resolve(host, AI_CANONNAME, &res, status, "get_full_nodename")) return status->error;
  const char* canon = res && res->ai_canonname ? res->ai_canonname : host;
  copy_out(status, nodename, len, canon, "get_full_nodename", __LINE__);
  freeaddrinfo(res);
  return status->error;
}

int Socket::get_ip_address(const char* node, int ip_version, char* ip, size_t len,
                           dl::Status* status) {
  (void)node;
  status->clear();
  if (!ip) return DL_NULL_ARG(status, "ip");
  if (init(status)) return status->error;
  int family = ip_version == 4 ? AF_INET : ip_version == 6 ? AF_INET6 : AF_UNSPEC;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return fail_errno(status, errno, "getifaddrs", "get_ip_address", __LINE__);
  int last = 0;
  char text[NI_MAXHOST];
  bool found = false;
  for (ifaddrs* ifa = list; ifa && !found; ifa = ifa->ifa_next) {
    const sockaddr* sa = ifa->ifa_addr;
    if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6)) continue;
    if (family != AF_UNSPEC && sa->sa_family != family) continue;
    if (loopback_or_link_local(sa)) continue;
    socklen_t salen = sa->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    last = getnameinfo(sa, salen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    found = last == 0;
  }
  freeifaddrs(list);
  if (found) return copy_out(status, ip, len, text, "get_ip_address", __LINE__);
  if (last != 0) return fail_eai(status, last, node ? node : "", "get_ip_address", __LINE__);
  return 0;
}

int Socket::error_to_dlmsg(int err) {
  switch (err) {
    case EPIPE:
      return DL_SOCKET_BROKEN;
    case EADDRINUSE:
      return DL_SOCKET_ADDR_IN_USE;
    case ECONNABORTED:
    case ECONNRESET:
      return DL_SOCKET_CONN_RESET;
    case ENOBUFS:
      return DL_NO_MEMORY;
    case ECONNREFUSED:
      return DL_SOCKET_CONN_REFUSED;
    default:
      break;
  }
  int msg = dl_errno_to_dlmsg(err);
  return msg == DL_SYSTEM_ERROR ? DL_SOCKET_ERROR : msg;
}

int Socket::eai_error_to_dlmsg(int code) {
  switch (code) {
    case EAI_INTR:
      return DL_USER_INTERRUPT;
    case EAI_SYSTEM:
      return dl_errno_to_dlmsg(errno);
    case EAI_MEMORY:
      return DL_NO_MEMORY;
    case EAI_ADDRFAMILY:
    case EAI_SERVICE:
    case EAI_SOCKTYPE:
    case EAI_FAMILY:
    case EAI_BADFLAGS:
      return DL_INVALID_ARGUMENT;
    case EAI_AGAIN:
      return DL_SOCKET_TRY_AGAIN;
    case EAI_NONAME:
      return DL_SOCKET_UNKNOWN_NAME;
    default:
      return DL_SOCKET_RESOLVER_FAILED;
  }
}

}  // namespace dl

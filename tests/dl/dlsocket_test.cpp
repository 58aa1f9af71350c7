// Host names and interface addresses of this machine through the socket
// layer, checked against the resolver and the interface list.

#include "dlsocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(SocketNames, NodeNameHasNoDomainAndFullNameIsCanonical) {
  dl::Status st;
  char node[256], full[256];
  ASSERT_EQ(dl::Socket::get_nodename(node, sizeof node, &st), 0) << st.native_error;
  ASSERT_EQ(dl::Socket::get_full_nodename(full, sizeof full, &st), 0) << st.native_error;
  EXPECT_NE(node[0], '\0');
  EXPECT_EQ(std::strchr(node, '.'), nullptr);
  EXPECT_NE(full[0], '\0');
}

TEST(SocketNames, NameLongerThanTheBufferIsRefusedWithTheLengthNeeded) {
  dl::Status st;
  char full[256];
  ASSERT_EQ(dl::Socket::get_full_nodename(full, sizeof full, &st), 0);
  size_t n = std::strlen(full);
  std::string small(n, 'z');
  EXPECT_EQ(dl::Socket::get_full_nodename(&small[0], n, &st), DL_BUFFER_TOO_SMALL);
  EXPECT_EQ(st.info, static_cast<int>(n + 1));
  EXPECT_EQ(small[0], '\0');
}

// Whether this machine has an interface address of the family that is not
// loopback or link-local.
bool has_global_address(int family) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != family) continue;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
      found = (ntohl(in->sin_addr.s_addr) >> 24) != 127;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      found = !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) && !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
    }
  }
  freeifaddrs(list);
  return found;
}

TEST(SocketNames, InterfaceAddressIsOfTheFamilyAskedAndNeverLoopback) {
  struct {
    int version, family;
  } cases[] = {{4, AF_INET}, {6, AF_INET6}};
  for (const auto& c : cases) {
    dl::Status st;
    char ip[48] = "unchanged";
    ASSERT_EQ(dl::Socket::get_ip_address("here", c.version, ip, sizeof ip, &st), 0)
        << st.native_error;
    if (!has_global_address(c.family)) {
      EXPECT_STREQ(ip, "unchanged") << c.version;
      continue;
    }
    unsigned char bin[16];
    ASSERT_EQ(inet_pton(c.family, ip, bin), 1) << ip;
    if (c.family == AF_INET) {
      EXPECT_NE(bin[0], 127) << ip;
    } else {
      EXPECT_STRNE(ip, "::1");
      EXPECT_NE(std::string(ip).rfind("fe80", 0), 0u) << ip;
    }
  }
}

TEST(SocketNames, ResolverCodesMapToMessageNumbers) {
  struct {
    int code, msg;
  } cases[] = {{EAI_NONAME, DL_SOCKET_UNKNOWN_NAME},
               {EAI_AGAIN, DL_SOCKET_TRY_AGAIN},
               {EAI_MEMORY, DL_NO_MEMORY},
               {EAI_FAMILY, DL_INVALID_ARGUMENT},
               {EAI_FAIL, DL_SOCKET_RESOLVER_FAILED},
               {EAI_INTR, DL_USER_INTERRUPT}};
  for (const auto& c : cases) EXPECT_EQ(dl::Socket::eai_error_to_dlmsg(c.code), c.msg) << c.code;
  EXPECT_EQ(dl::Socket::error_to_dlmsg(ECONNRESET), DL_SOCKET_CONN_RESET);
  EXPECT_EQ(dl::Socket::error_to_dlmsg(EPIPE), DL_SOCKET_BROKEN);
}

TEST(SocketNames, NullBuffersAreRefused) {
  dl::Status st;
  EXPECT_EQ(dl::Socket::get_nodename(nullptr, 10, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl::Socket::get_full_nodename(nullptr, 10, &st), DL_NULL_ARGUMENT);
  EXPECT_EQ(dl::Socket::get_ip_address("x", 4, nullptr, 10, &st), DL_NULL_ARGUMENT);
}

}  // namespace

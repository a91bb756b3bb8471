#pragma once
// A network of a test's own: the calling thread moves into a new network namespace, where only its
// loopback exists. A thread started there, and every socket made there, stays in it; the rest of the
// process keeps the machine's network. In such a namespace a test can give the loopback device an
// address that is not loopback and so be a caller "from another computer" without any traffic
// leaving the namespace. Making one needs CAP_SYS_ADMIN (root, as CI runs): callers skip otherwise.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::support {

namespace netns_detail {

inline std::string os_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

inline bool set_name(ifreq& r, std::string_view name) {
    if (name.size() >= sizeof r.ifr_name) return false;
    std::memcpy(r.ifr_name, name.data(), name.size());
    return true;
}

}  // namespace netns_detail

// Moves the calling thread into a new network namespace; with `loopback_up` its loopback is brought
// up (127.0.0.1 answers), else it stays down as a new namespace has it (nothing can bind 127.0.0.1).
// None on success, else why not.
inline std::optional<std::string> enter_new_network(bool loopback_up = true) {
    if (::unshare(CLONE_NEWNET) != 0) return netns_detail::os_text("making one");
    if (!loopback_up) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return netns_detail::os_text("a socket in the namespace");
    ifreq r{};
    netns_detail::set_name(r, "lo");
    std::optional<std::string> failed;
    if (::ioctl(fd, SIOCGIFFLAGS, &r) != 0) failed = netns_detail::os_text("the loopback's flags");
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP);
    if (!failed && ::ioctl(fd, SIOCSIFFLAGS, &r) != 0) failed = netns_detail::os_text("bringing the loopback up");
    ::close(fd);
    return failed;
}

// Gives the loopback of the calling thread's namespace one more IPv4 address (say 10.20.30.40) as
// the device "lo:<label>". None on success, else why not.
inline std::optional<std::string> add_loopback_address(std::string_view address, std::string_view label = "1") {
    ifreq r{};
    if (!netns_detail::set_name(r, "lo:" + std::string(label))) return "the label " + std::string(label) + " is too long";
    auto* in = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    in->sin_family = AF_INET;
    if (::inet_pton(AF_INET, std::string(address).c_str(), &in->sin_addr) != 1)
        return std::string(address) + " is no IPv4 address";
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return netns_detail::os_text("a socket in the namespace");
    std::optional<std::string> failed;
    if (::ioctl(fd, SIOCSIFADDR, &r) != 0) failed = netns_detail::os_text("adding " + std::string(address));
    ::close(fd);
    return failed;
}

}  // namespace orvane::support

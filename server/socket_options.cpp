#include "server/socket_options.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace q2::online {

void capRetransmitGap(int fd) {
  // After a short outage a connection resumes within a second, instead of after TCP's doubling
  // back-off (6 s and more for a 3 s cut), which would pass for a player gone. Kernels before
  // 6.15 do not know the option; they keep their own back-off.
  constexpr int kTcpRtoMaxMs = 44;  // TCP_RTO_MAX_MS
  const int ms = 1000;
  (void)::setsockopt(fd, IPPROTO_TCP, kTcpRtoMaxMs, &ms, sizeof ms);
}

}  // namespace q2::online

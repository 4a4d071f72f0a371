// What the game's sockets and the server's have in common below the messages.
#pragma once

namespace q2::online {

// Retransmits on the socket `fd` at most a second apart (the server's and the game's sockets).
void capRetransmitGap(int fd);

}  // namespace q2::online

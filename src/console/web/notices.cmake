# Writes the page's notices: the game's copyright file, then what the emscripten runtime needs.
#   cmake -DCOPYRIGHT=data/copyright -DRUNTIME=runtime_notices.txt -DOUT=NOTICES.txt -P notices.cmake
file(READ ${COPYRIGHT} copyright)
file(READ ${RUNTIME} runtime)
set(notices "Quorv-2: the notices of this page
=================================

Quorv-2 is free software under the MIT (Expat) license. First below, the
copyright file of the game and of what is compiled into it (its fonts' glyphs,
its PNG writer), in Debian's machine-readable format; then the notices of the
emscripten runtime.


${copyright}

${runtime}")
file(WRITE ${OUT}.new "${notices}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

/*
 * Both overloads check the stub before touching the file, then wrap the bytes that stored_screen
 * cuts out, without encoding them again.
 */
#include "rewrap.h"

#include "reader.h"

namespace screenfile {

Bytes rewrap_screen_file(const Bytes& stub, const Bytes& file) {
    check_stub(stub);
    return wrap_screen(stub, stored_screen(file, read_screen_file(file)));
}

Bytes rewrap_screen_file(const Bytes& stub, const Bytes& file, const ScreenFileInfo& info) {
    check_stub(stub);
    return wrap_screen(stub, stored_screen(file, info));
}

}  // namespace screenfile

// The QEMU runner: a PC booting a copy of the DOS floppy image, whose
// AUTOEXEC.BAT says "GO" on COM1, calls the batch on C: (a hard-disk image
// of the session's own, written and read back with mtools) and ends QEMU
// through the debug-exit port. Keys and pictures go through QEMU's monitor
// on a Unix socket, timed from the marks the batch writes to COM1. Before
// the batch, IDLE.COM lets the PC halt while a program waits, so that a PC
// waiting for a key or a tick keeps no host core busy. A session
// can have a second floppy, B:, that QEMU holds read-only: its controller
// answers every write there as to a write-protected disk.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <thread>

#include "backend.h"
#include "boot_programs.h"
#include "process.h"

namespace pc::backend {

namespace {

constexpr const char* START_MARK = "GO";
// The work disk: one FAT16 partition from sector 63 (the first track left to
// the partition table, as DOS's own FDISK does) of a 32 MB disk image of 16
// heads and 63 sectors a track.
constexpr uint32_t DISK_SECTORS = 65536;
constexpr uint32_t PARTITION_START = 63;
constexpr uint32_t HEADS = 16, SECTORS_PER_TRACK = 63;
constexpr uint8_t FAT16_PARTITION = 0x06;
constexpr auto MTOOLS_LIMIT = std::chrono::seconds(30);
constexpr auto POLL = std::chrono::milliseconds(10);
constexpr auto MONITOR_CONNECT_LIMIT = std::chrono::seconds(10);
// Now and then (a few boots in twenty, with many side by side) the PC hangs
// in the BIOS while DOS starts, with the hard disk on IDE, before the batch
// runs: a boot that has not reached the batch by then starts again.
constexpr auto BOOT_LIMIT = std::chrono::seconds(8);
constexpr int BOOT_ATTEMPTS = 4;

std::string partition_spec(const fs::path& disk) {
    return disk.string() + "@@" + std::to_string(PARTITION_START * 512);
}

// Cylinder, head, sector of a sector number, as a partition entry holds them.
void put_chs(uint8_t* at, uint32_t lba) {
    uint32_t cylinder = lba / (HEADS * SECTORS_PER_TRACK);
    uint32_t head = lba / SECTORS_PER_TRACK % HEADS;
    uint32_t sector = lba % SECTORS_PER_TRACK + 1;
    if (cylinder > 1023) cylinder = 1023, head = HEADS - 1, sector = SECTORS_PER_TRACK;
    at[0] = uint8_t(head);
    at[1] = uint8_t(sector | (cylinder >> 2 & 0xC0));
    at[2] = uint8_t(cylinder);
}

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// A sparse disk image with a partition table of one active FAT16 partition.
bool write_disk(const fs::path& disk) {
    std::vector<uint8_t> mbr(512, 0);
    uint8_t* entry = &mbr[446];
    entry[0] = 0x80;
    put_chs(entry + 1, PARTITION_START);
    entry[4] = FAT16_PARTITION;
    put_chs(entry + 5, DISK_SECTORS - 1);
    put32(entry + 8, PARTITION_START);
    put32(entry + 12, DISK_SECTORS - PARTITION_START);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    if (!write_file(disk, mbr)) return false;
    std::error_code ec;
    fs::resize_file(disk, uint64_t(DISK_SECTORS) * 512, ec);
    return !ec;
}

int mtools(const fs::path& dir, std::vector<std::string> argv) {
    SpawnRequest request;
    request.argv = std::move(argv);
    request.env["MTOOLS_SKIP_CHECK"] = "1";
    request.env["MTOOLSRC"] = "/dev/null";
    request.output_path = (dir / "mtools.log").string();
    return run_briefly(request, MTOOLS_LIMIT);
}

// Formats the work disk's partition and copies the files of `folder` onto it.
bool prepare_work_disk(const fs::path& dir, const fs::path& disk, const fs::path& folder) {
    if (!write_disk(disk)) return false;
    if (mtools(dir, {"mformat", "-i", partition_spec(disk), "-T",
                     std::to_string(DISK_SECTORS - PARTITION_START), "-h", std::to_string(HEADS), "-s",
                     std::to_string(SECTORS_PER_TRACK), "-H", std::to_string(PARTITION_START), "-v", "WORK",
                     "::"}) != 0)
        return false;
    std::vector<std::string> copy = {"mcopy", "-n", "-o", "-i", partition_spec(disk)};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) copy.push_back(entry.path().string());
    copy.push_back("::");
    return mtools(dir, copy) == 0;
}

// A 1.44 MB floppy image holding the files of `folder`.
bool prepare_floppy(const fs::path& dir, const fs::path& image, const fs::path& folder) {
    std::error_code ec;
    fs::remove(image, ec);
    if (mtools(dir, {"mformat", "-C", "-f", "1440", "-i", image.string(), "-v", "FLOPPYB", "::"}) != 0)
        return false;
    std::vector<std::string> copy = {"mcopy", "-n", "-o", "-i", image.string()};
    for (const auto& entry : fs::directory_iterator(folder, ec)) copy.push_back(entry.path().string());
    if (copy.size() == 5) return true;
    copy.push_back("::");
    return mtools(dir, copy) == 0;
}

// The AUTOEXEC.BAT of the boot copy: load IDLE, say so on COM1, run the
// batch on C:, end QEMU.
std::string autoexec_text() {
    return std::string("@ECHO OFF\r\nA:\\IDLE\r\nECHO ") + START_MARK + " >COM1\r\nC:\r\nCALL " +
           BATCH_NAME + "\r\nA:\\QEXIT\r\n";
}

// The mark each program's end leaves on COM1.
std::string end_mark(int n) { return "END" + std::to_string(n); }

std::vector<std::string> errorlevel_line(int n) {
    // FreeCOM expands %ERRORLEVEL% to the last program's exit code.
    return {"echo %ERRORLEVEL% >" + code_file_name(n), "echo " + end_mark(n) + " >COM1"};
}

std::string dos_image_of(const Session& session) {
    if (!session.dos_image.empty()) return session.dos_image;
    const char* from_environment = getenv(DOS_IMAGE_VARIABLE);
    return from_environment ? from_environment : "";
}

std::vector<std::string> vga_arguments(const std::string& vga) {
    if (vga == "isa") return {"-M", "isapc", "-vga", "none", "-device", "isa-vga"};
    return {"-vga", vga};
}

// QEMU's sendkey name of one xdotool key name: parts joined by '-'.
std::string qemu_key(const std::string& xdotool) {
    struct Name {
        const char* xdotool;
        const char* qemu;
    };
    static constexpr Name NAMES[] = {
        {"Escape", "esc"},   {"Return", "ret"},    {"space", "spc"},      {"Tab", "tab"},
        {"BackSpace", "backspace"}, {"Prior", "pgup"}, {"Next", "pgdn"}, {"Up", "up"},
        {"Down", "down"},    {"Left", "left"},     {"Right", "right"},    {"Home", "home"},
        {"End", "end"},      {"Insert", "insert"}, {"Delete", "delete"},  {"ctrl", "ctrl"},
        {"alt", "alt"},      {"shift", "shift"},   {"exclam", "shift-1"}, {"quotedbl", "shift-apostrophe"},
        {"numbersign", "shift-3"}, {"dollar", "shift-4"}, {"percent", "shift-5"},
        {"ampersand", "shift-7"}, {"apostrophe", "apostrophe"}, {"parenleft", "shift-9"},
        {"parenright", "shift-0"}, {"asterisk", "shift-8"}, {"plus", "shift-equal"},
        {"comma", "comma"},  {"minus", "minus"},   {"period", "dot"},     {"slash", "slash"},
        {"colon", "shift-semicolon"}, {"semicolon", "semicolon"}, {"less", "shift-comma"},
        {"equal", "equal"},  {"greater", "shift-dot"}, {"question", "shift-slash"}, {"at", "shift-2"},
        {"bracketleft", "bracket_left"}, {"backslash", "backslash"}, {"bracketright", "bracket_right"},
        {"asciicircum", "shift-6"}, {"underscore", "shift-minus"}, {"grave", "grave_accent"},
        {"braceleft", "shift-bracket_left"}, {"bar", "shift-backslash"},
        {"braceright", "shift-bracket_right"}, {"asciitilde", "shift-grave_accent"},
    };
    std::string out;
    std::istringstream parts(xdotool);
    std::string part;
    while (std::getline(parts, part, '+')) {
        std::string name;
        for (const Name& n : NAMES)
            if (part == n.xdotool) name = n.qemu;
        if (name.empty() && part.size() >= 2 && part.size() <= 3 && part[0] == 'F' &&
            std::isdigit(static_cast<unsigned char>(part[1])))
            name = "f" + part.substr(1);
        if (name.empty() && part.size() == 1) {
            char c = part[0];
            if (std::isupper(static_cast<unsigned char>(c)))
                name = std::string("shift-") + char(std::tolower(static_cast<unsigned char>(c)));
            else if (std::isalnum(static_cast<unsigned char>(c)))
                name = part;
        }
        if (name.empty()) return "";
        out += (out.empty() ? "" : "-") + name;
    }
    return out;
}

// The monitor's socket, connected once QEMU has made it; -1 until then.
class Monitor {
public:
    explicit Monitor(fs::path socket) : path_(std::move(socket)) {}
    ~Monitor() {
        if (fd_ >= 0) close(fd_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    bool connect_to() {
        if (fd_ >= 0) return true;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return false;
        }
        fcntl(fd, F_SETFL, O_NONBLOCK);
        fd_ = fd;
        return true;
    }

    void command(const std::string& line) {
        drain();
        std::string text = line + "\n";
        size_t sent = 0;
        auto limit = Clock::now() + std::chrono::seconds(2);
        while (sent < text.size() && Clock::now() < limit) {
            ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
            else std::this_thread::sleep_for(POLL);
        }
    }

    // What QEMU said, read so that its buffer never fills.
    void drain() {
        char buf[4096];
        while (fd_ >= 0 && read(fd_, buf, sizeof buf) > 0) {
        }
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// The marks seen on COM1 so far, with the time each was first seen.
class Marks {
public:
    explicit Marks(fs::path com1) : path_(std::move(com1)) {}
    void update() {
        std::string text = read_text(path_);
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);  // whole lines only
        if (text.size() == seen_bytes_) return;
        seen_bytes_ = text.size();
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty() && !times_.contains(line))
                times_[line] = Clock::now();
        }
    }
    size_t count() const { return times_.size(); }
    std::map<std::string, double> seconds_from(Clock::time_point start) const {
        std::map<std::string, double> out;
        for (const auto& [mark, t] : times_) out[mark] = std::chrono::duration<double>(t - start).count();
        return out;
    }
    std::optional<Clock::time_point> when(const std::string& mark) const {
        auto it = times_.find(mark);
        if (it == times_.end()) return std::nullopt;
        return it->second;
    }

private:
    fs::path path_;
    size_t seen_bytes_ = 0;
    std::map<std::string, Clock::time_point> times_;
};

// Sends the keys and takes the pictures as the marks come, until QEMU ends
// or the deadline passes. False when the batch did not start within
// BOOT_LIMIT or QEMU ended before it started.
bool drive(const Session& session, pid_t qemu, Clock::time_point deadline, Marks& marks, Monitor& monitor,
           const fs::path& dir) {
    // Each group of keys in turn from its mark: the next key's time, once the mark is seen.
    // The last key is sent again only until the batch goes on (a mark comes):
    // one that reached the shell could stop the batch.
    struct KeyGroup {
        const Keys* keys;
        size_t next = 0;
        std::optional<Clock::time_point> at;
        size_t marks_at_last = 0;
    };
    std::vector<KeyGroup> groups;
    if (!session.keys.names.empty()) groups.push_back({&session.keys, 0, std::nullopt, 0});
    for (const Keys& k : session.more_keys)
        if (!k.names.empty()) groups.push_back({&k, 0, std::nullopt, 0});
    std::vector<bool> taken(session.pictures.size(), false);
    auto connect_limit = Clock::now() + MONITOR_CONNECT_LIMIT;
    auto boot_limit = Clock::now() + BOOT_LIMIT;
    while (Clock::now() < deadline && !has_ended(qemu)) {
        std::this_thread::sleep_for(POLL);
        marks.update();
        auto now = Clock::now();
        if (!marks.when(START_MARK) && now > boot_limit) return false;
        if (!monitor.connect_to()) {
            if (now > connect_limit) return true;
            continue;
        }
        monitor.drain();
        for (KeyGroup& g : groups) {
            const Keys& keys = *g.keys;
            if (!g.at)
                if (auto t = marks.when(keys.after.empty() ? START_MARK : keys.after)) g.at = *t + keys.first_delay;
            bool again = g.next >= keys.names.size() && keys.resend_last && marks.count() == g.marks_at_last;
            if (g.at && now >= *g.at && (g.next < keys.names.size() || again)) {
                monitor.command("sendkey " + qemu_key(keys.names[std::min(g.next, keys.names.size() - 1)]));
                ++g.next;
                g.at = now + keys.interval;
                if (g.next == keys.names.size()) g.marks_at_last = marks.count();
            }
        }
        for (size_t i = 0; i < session.pictures.size(); ++i) {
            const Picture& p = session.pictures[i];
            auto t = marks.when(p.after.empty() ? START_MARK : p.after);
            if (taken[i] || !t || now < *t + p.delay) continue;
            monitor.command("screendump " + (dir / ("picture" + std::to_string(i) + ".ppm")).string());
            taken[i] = true;
        }
    }
    // A QEMU that ended before the batch started booted no DOS either (but
    // a window may have been closed by its user).
    marks.update();
    return marks.when(START_MARK) || !has_ended(qemu) || session.window;
}

// Fresh copies of the boot floppy (with its AUTOEXEC.BAT, QEXIT.COM and
// IDLE.COM, which lie in `dir`) and
// of the work disk; "" or what went wrong.
std::string prepare_images(const Session& session, const fs::path& dir, const fs::path& boot,
                           const fs::path& disk, const fs::path& c_folder) {
    std::error_code ec;
    fs::remove(boot, ec);
    fs::copy_file(dos_image_of(session), boot, ec);
    if (ec) return "cannot copy the DOS image " + dos_image_of(session) + ": " + ec.message();
    if (mtools(dir, {"mcopy", "-n", "-o", "-i", boot.string(), (dir / "AUTOEXEC.BAT").string(),
                     (dir / "QEXIT.COM").string(), (dir / "IDLE.COM").string(), "::"}) != 0)
        return "cannot put AUTOEXEC.BAT on the DOS image (is it a FAT floppy image?)\n" +
               read_text(dir / "mtools.log");
    if (!prepare_work_disk(dir, disk, c_folder)) return "cannot make the work disk: " + read_text(dir / "mtools.log");
    return "";
}

SpawnRequest qemu_request(const Session& session, const fs::path& dir, const fs::path& boot, const fs::path& disk,
                          const fs::path& floppy_b, const fs::path& com1, const fs::path& socket) {
    // Under coreutils' timeout, so that a QEMU whose runner died (a test
    // killed at its limit) does not run on for ever: it forwards SIGTERM.
    auto limit = std::chrono::duration_cast<std::chrono::seconds>(session.timeout).count() + 15;
    SpawnRequest request;
    request.argv = {"timeout", "--kill-after=2", std::to_string(limit), "qemu-system-i386",
                    "-drive", "file=" + boot.string() + ",format=raw,if=floppy,index=0",
                    "-boot", "a", "-no-reboot", "-m", "16", "-net", "none",
                    "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                    "-serial", "file:" + com1.string(),
                    "-monitor", "unix:" + socket.string() + ",server,nowait"};
    if (session.floppy_b)
        request.argv.insert(request.argv.end(),
                            {"-drive", "file=" + floppy_b.string() + ",format=raw,if=floppy,index=1,readonly=on"});
    for (const auto& a : vga_arguments(session.vga)) request.argv.push_back(a);
    request.argv.insert(request.argv.end(), {"-drive", "file=" + disk.string() + ",format=raw,if=ide"});
    if (!session.window) request.argv.insert(request.argv.end(), {"-display", "none"});
    request.output_path = (dir / "qemu.log").string();
    return request;
}

}  // namespace

std::string check_qemu(const Session& session) {
    if (!is_qemu_vga(session.vga)) return "unknown VGA \"" + session.vga + "\" (std, cirrus or isa)";
    std::string image = dos_image_of(session);
    if (image.empty())
        return std::string("no DOS image given (nor in $") + DOS_IMAGE_VARIABLE + ")";
    std::error_code ec;
    if (!fs::is_regular_file(image, ec)) return "the DOS image " + image + " is not there";
    std::vector<const Keys*> groups = {&session.keys};
    for (const Keys& k : session.more_keys) groups.push_back(&k);
    for (const Keys* keys : groups)
        for (const auto& key : keys->names)
            if (qemu_key(key).empty()) return "no QEMU name for the key \"" + key + "\"";
    for (const auto& p : session.pictures)
        if (p.name.empty()) return "a picture without a name";
    return "";
}

Result run_qemu(const Session& session) {
    Result result;
    TempDir dir("qemu-session");
    if (dir.path().empty()) return failure("cannot make a temporary directory");
    const fs::path c_folder = dir.path() / "c", back = dir.path() / "back";
    const fs::path boot = dir.path() / "boot.img", disk = dir.path() / "work.img";
    fs::create_directory(c_folder);
    fs::create_directory(back);
    bool written = write_file(c_folder / BATCH_NAME, batch_text(session, errorlevel_line)) &&
                   write_file(dir.path() / "AUTOEXEC.BAT", autoexec_text()) &&
                   write_file(dir.path() / "QEXIT.COM", embedded_qexit()) &&
                   write_file(dir.path() / "IDLE.COM", embedded_idle());
    for (const auto& [name, contents] : session.files) written = written && write_file(c_folder / name, contents);
    const fs::path b_folder = dir.path() / "b", floppy_b = dir.path() / "b.img";
    if (session.floppy_b) {
        fs::create_directory(b_folder);
        for (const auto& [name, contents] : *session.floppy_b)
            written = written && write_file(b_folder / upper(name), contents);
    }
    if (!written) return failure("cannot write the session's files");
    // Nothing writes to B:, so one image serves every boot.
    if (session.floppy_b && !prepare_floppy(dir.path(), floppy_b, b_folder))
        return failure("cannot make the floppy for B: " + read_text(dir.path() / "mtools.log"));
    const fs::path com1 = dir.path() / "COM1.TXT", socket = dir.path() / "MON.SOCK";
    auto start = Clock::now();
    auto deadline = start + session.timeout;
    pid_t qemu = -1;
    for (int attempt = 1;; ++attempt) {
        start = Clock::now();  // the time of the boot that runs
        std::string error = prepare_images(session, dir.path(), boot, disk, c_folder);
        if (!error.empty()) return failure(error);
        fs::remove(com1);
        fs::remove(socket);
        qemu = spawn(qemu_request(session, dir.path(), boot, disk, floppy_b, com1, socket));
        if (qemu < 0) return failure("cannot start qemu-system-i386");
        Marks marks(com1);
        Monitor monitor(socket);
        bool booted = drive(session, qemu, deadline, marks, monitor, dir.path());
        marks.update();
        result.marks = marks.seconds_from(start);
        if (booted) break;
        stop_and_reap(qemu, std::chrono::seconds(3));
        result.log += "QEMU did not reach the batch (within " + std::to_string(BOOT_LIMIT.count()) +
                      " s, or it ended before):\n" + read_text(dir.path() / "qemu.log");
        if (attempt == BOOT_ATTEMPTS) return failure(result.log);
        result.log += "started again\n";
    }
    if (!wait_until(qemu, deadline)) {
        stop_and_reap(qemu, std::chrono::seconds(3));
        result.timed_out = true;
    }
    result.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    result.log += read_text(dir.path() / "qemu.log") + read_text(com1);
    if (mtools(dir.path(), {"mcopy", "-n", "-o", "-i", partition_spec(disk), "::*", back.string()}) != 0)
        result.log += read_text(dir.path() / "mtools.log");
    result.files = read_folder(back);
    for (size_t i = 0; i < session.pictures.size(); ++i) {
        fs::path ppm = dir.path() / ("picture" + std::to_string(i) + ".ppm");
        if (fs::exists(ppm)) result.pictures[session.pictures[i].name] = read_file(ppm);
    }
    read_exit_codes(session, result);
    return result;
}

}  // namespace pc::backend

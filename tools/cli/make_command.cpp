// screenfile make: art (ANSI, BIN, XBin, plain text, PNG) or a raw picture
// with its header fields into a screen file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "batch.h"
#include "command.h"
#include "command_files.h"
#include "lib/art/maker.h"
#include "lib/builder.h"
#include "lib/error.h"
#include "lib/geometry.h"

namespace screenfile::cli {
namespace {

namespace fs = std::filesystem;

// What the command line says; a value counts only when its option is given.
struct MakeArgs {
    std::vector<std::string> arts;
    std::string out_dir;
    // Zero, the value left when -j is absent, goes to for_each_file as it is and stands for all
    // cores.
    unsigned jobs = 0;
    std::string raw, layout;
    uint32_t mode = 0, columns = 0, lines = 0, bytes_per_line = 0;
    uint32_t colour_select = 0, vesa_mode = 0, mode_function = 0;
    bool colour = false, mono = false;
    std::string palette, font, font2;
    std::string from, fit;
    // The 07h is the working default: art_options copies this field without asking whether --attr
    // was given.
    uint32_t rows = 0, attribute = 0x07;
    bool cp437 = false;
    std::string stub, out;
    // Must be set before the first call of given, which dereferences it; add_make_command does so
    // as soon as the subcommand exists.
    CLI::App* app = nullptr;

    // Counts how often the option stood on the command line, so an explicit zero is told from an
    // absent option: --mode 0 counts 1 although the field still holds 0.
    bool given(const char* option) const { return app->count(option) > 0; }
};

// Pairs the word typed after --layout with the code stored in the header's layout_type.
struct LayoutName {
    const char* name;
    uint8_t type;
};

// A new layout needs its row here, its word in parse_layout's error text and in the type name of
// --layout, and a decision in default_colour, which gives 0 for whatever is neither text nor
// two-bank.
const LayoutName LAYOUTS[] = {
    {"text", layout::LAYOUT_TEXT},
    {"two-bank", layout::LAYOUT_TWO_BANK},
    {"four-bank", layout::LAYOUT_FOUR_BANK},
};

// The keys must match the IsMember list of --from in add_art_options: art_options looks the name
// up with at(), which throws std::out_of_range for a word the parser lets through but the map
// lacks.
const std::map<std::string, art::Format> ART_FORMATS = {
    {"ansi", art::Format::ansi}, {"bin", art::Format::bin}, {"xbin", art::Format::xbin},
    {"text", art::Format::text}, {"png", art::Format::png},
};

// Kept in step with the IsMember list of --fit for the same reason as ART_FORMATS.
const std::map<std::string, art::Fit> FITS = {
    {"cga4", art::Fit::cga4}, {"cga6", art::Fit::cga6}, {"herc", art::Fit::herc}};

// The comparison is exact, so "Text" is refused. The parser puts no check on --layout, so this is
// where a wrong word is caught.
uint8_t parse_layout(const std::string& text) {
    for (const LayoutName& l : LAYOUTS)
        if (text == l.name) return l.type;
    throw InputError("--layout", "unknown layout '" + text + "' (text, two-bank, four-bank)");
}

// A font file given must hold a font: an empty one would silently mean none.
Bytes read_font(const std::string& path) {
    Bytes font = read_input(path);
    if (font.empty()) throw InputError(path, "font is empty");
    return font;
}

// The text screen's colour flag follows its mode (7 is the monochrome text
// mode); a CGA screen is colour, a Hercules screen monochrome.
uint8_t default_colour(uint8_t layout_type, uint8_t mode) {
    // The comparison turns into 0 or 1: text mode 3 gives 1, text mode 7 gives 0. For the graphics
    // layouts the mode plays no part.
    if (layout_type == layout::LAYOUT_TEXT) return mode != 7;
    return layout_type == layout::LAYOUT_TWO_BANK;
}

// Shared by both ways of making a file; without --stub an empty name leaves the choice to
// viewer_stub.
Stub stub_of(const MakeArgs& a) {
    return viewer_stub(a.given("--stub") ? a.stub : "");
}

// ---- make --raw -------------------------------------------------------------

ScreenSpec header_fields(const MakeArgs& a) {
    // The first absent option in this order is the one named. Presence is tested, not value, so
    // --mode 0 satisfies the check.
    for (const char* option : {"--layout", "--mode", "--columns", "--lines", "--bytes-per-line"})
        if (!a.given(option)) throw UsageError(std::string("make --raw needs ") + option);
    ScreenSpec s;
    s.layout_type = parse_layout(a.layout);
    // The casts here and below lose nothing, because add_number has already held each value to
    // 0xFF or 0xFFFF, the width of the type it is cast to.
    s.screen_mode = uint8_t(a.mode);
    s.screen_columns = uint16_t(a.columns);
    s.line_count = uint16_t(a.lines);
    s.bytes_per_line = uint16_t(a.bytes_per_line);
    s.colour_select = uint8_t(a.colour_select);
    s.vesa_mode = uint16_t(a.vesa_mode);
    s.mode_function = uint16_t(a.mode_function);
    // An explicit flag beats the default, and the parser refuses --colour together with --mono, so
    // their order here decides nothing. It needs layout_type and screen_mode, which are filled in
    // above.
    s.colour_flag = a.colour ? 1 : a.mono ? 0 : default_colour(s.layout_type, s.screen_mode);
    return s;
}

// Reads every input and builds the whole file in memory before it writes, so a missing input or a
// refused header leaves OUT as it was.
int make_from_raw(const MakeArgs& a) {
    if (!a.given("-o")) throw UsageError("make --raw needs -o OUT");
    const std::string& out = a.out;
    ScreenSpec spec = header_fields(a);

    // Maps the subject of a build error to the file the user named: an error about "font" is
    // reported under the path given to --font. An input added to the spec needs its key here too.
    std::map<std::string, std::string> paths = {{"picture", a.raw}};
    spec.picture = read_input(a.raw);
    // The assignment inside the call records the path for error messages and hands the same path
    // to read_input. The two font lines work alike.
    if (a.given("--palette")) spec.palette = read_input(paths["palette"] = a.palette);
    if (a.given("--font")) spec.font = read_font(paths["font"] = a.font);
    if (a.given("--font2")) spec.font2 = read_font(paths["font2"] = a.font2);
    Stub stub = stub_of(a);
    paths["stub"] = stub.name;

    Bytes file;
    try {
        file = build_screen_file(stub.bytes, spec);
    } catch (const Error& e) {
        // A subject that is none of the inputs, such as a header field, has no file of its own, so
        // the error goes under the output's name.
        auto named = paths.find(e.subject);
        throw InputError(named != paths.end() ? named->second : out, e.what());
    }
    write_output(out, file);
    report(out, file);
    return 0;
}

// ---- make ART ---------------------------------------------------------------

// The art's name with its extension replaced: MENU.ANS -> MENU.EXE.
std::string default_output(const std::string& art, const std::string& out_dir = "") {
    return output_path(art, out_dir, ".EXE");
}

// Sets just the options that were given, so the defaults of MakeOptions stand for the others and
// the art maker can choose for itself.
art::MakeOptions art_options(const MakeArgs& a) {
    art::MakeOptions o;
    if (a.given("--from")) o.from = ART_FORMATS.at(a.from);
    if (a.given("--fit")) o.fit = FITS.at(a.fit);
    // One number serves twice: as the screen's width and as the width for reading art that stores
    // none.
    if (a.given("--columns")) o.columns = o.read.columns = a.columns;
    if (a.given("--rows")) o.rows = a.rows;
    if (a.given("--mode")) o.mode = uint8_t(a.mode);
    // These two are copied without a test, since their defaults in MakeArgs, false and 07h, are
    // already the values wanted.
    o.read.cp437 = a.cp437;
    o.read.text_attribute = uint8_t(a.attribute);
    return o;
}

// Makes one screen file from one art file. Usage is checked before anything is read, and the
// output is written after the build has succeeded; failures leave as exceptions, so the return
// value is 0 or nothing.
int make_from_art_file(const MakeArgs& a, const std::string& art_path) {
    // Standard input has no name from which an output name could be derived.
    if (art_path == "-" && !a.given("-o"))
        throw UsageError("art from standard input needs -o OUT");
    std::string out = a.given("-o") ? a.out : default_output(art_path, a.out_dir);
    // Happens without -o when the art already ends in .EXE: MENU.EXE would get the output name
    // MENU.EXE. An -o that names the art is caught as well.
    if (same_file(art_path, out))
        throw UsageError("the output " + out + " would replace the art: give -o OUT");
    art::MakeOptions options = art_options(a);
    Bytes input = read_input(art_path);
    Stub stub = stub_of(a);

    art::Made made;
    try {
        made = art::make_from_art(input, art_path, options);
    } catch (const Error& e) {
        // The maker marks errors in the options with the subject OPTIONS; they become usage
        // errors, while the rest are blamed on the art file.
        if (e.subject == art::OPTIONS) throw UsageError(e.what());
        throw InputError(art_path, e.what());
    }
    Bytes file;
    try {
        file = build_screen_file(stub.bytes, made.spec);
    } catch (const Error& e) {
        // The spec came from the art, so whatever is not the stub's fault is reported under the
        // art's name.
        throw InputError(e.subject == "stub" ? stub.name : art_path, e.what());
    }
    write_output(out, file);
    // Warnings come after the write, so a file that fails shows its error alone.
    for (const std::string& warning : made.warnings) warn(art_path, warning);
    report(out, file);
    return 0;
}

// One art file, or many: each into its own screen file beside it or in
// --out-dir, the files shared among worker processes.
int make(const MakeArgs& a) {
    // The parser refuses --raw next to ART, so no art names are dropped here.
    if (a.given("--raw")) return make_from_raw(a);
    if (a.arts.empty()) throw UsageError("make needs ART or --raw FILE");
    if (a.arts.size() > 1 && a.given("-o"))
        throw UsageError("-o names one output: give --out-dir DIR for many files");
    // Made once, before the work is shared out, so the folder is there for each file. With a
    // single ART and -o as well, the file goes to OUT.
    if (a.given("--out-dir")) make_folder(a.out_dir);
    // A single file skips for_each_file, and its exceptions go straight to the caller.
    if (a.arts.size() == 1) return make_from_art_file(a, a.arts[0]);
    // Looks through the whole list first, so that no file is made before a "-" further on is
    // refused.
    for (const std::string& art : a.arts)
        if (art == "-") throw UsageError("standard input is one file: make - takes no other ART");
    // The result of make_from_art_file can be dropped: it reports failure by throwing.
    return for_each_file(a.arts, a.jobs,
                         [&a](const std::string& art) { make_from_art_file(a, art); });
}

// Help text only, with the rules for rows, fonts and ANSI in words; a change to those rules in the
// art maker has to be carried over here by hand. NUMBER_HELP is appended when the footer is set.
const char* const MAKE_FOOTER =
    "Examples:\n"
    "  screenfile make MENU.ANS\n"
    "  screenfile make --out-dir screens art/*.ANS\n"
    "  screenfile make logo.png --fit cga4 -o LOGO.EXE\n"
    "  screenfile make NOTE.TXT --columns 80 --attr 1Eh --cp437\n"
    "  screenfile make --raw MENU.RAW --layout text --mode 3 --columns 80 --lines 25 \\\n"
    "                  --bytes-per-line 80 --colour -o MENU.EXE\n"
    "Without -o the screen file is the art's name with .EXE for its extension:\n"
    "MENU.ANS makes MENU.EXE, in the art's folder.\n"
    "Rows: art of up to 50 rows is shown whole, on the smallest screen of 25, 28,\n"
    "43 or 50 rows (132 columns: 25, 43, 50) that holds it; taller art shows its\n"
    "first 25 rows. A font taller than that screen's cells gives way to the ROM\n"
    "font (--rows 25 keeps it); an 8-line font at 25 rows has its lines doubled.\n"
    "ANSI plays as DOS shows it: a character in the last column moves the cursor\n"
    "to the next row at once (a CR LF after a full row leaves an empty row); CR\n"
    "goes to column 0, LF down a row, TAB to the next multiple of 8.\n"
    "The viewer stub is --stub FILE, else $SCREENFILE_STUB, else the one built in.";

// Adds the options that make sense for art alone. It needs a.app set and --raw already added,
// because each option is tied to it as an exclusion.
void add_art_options(MakeArgs& a, CLI::Option* raw) {
    CLI::App& app = *a.app;
    const std::string group = "Art options";
    auto from = app.add_option("--from", a.from,
                               "the art's format (else from its content, then its extension)")
                    ->check(CLI::IsMember({"ansi", "bin", "xbin", "text", "png"}).description(""))
                    ->type_name("ansi|bin|xbin|text|png");
    // The transform from add_number runs before this check, so the set is compared with the
    // decimal form: 19h becomes 25 and passes. The empty description keeps CLI11 from adding the
    // set to the help line.
    auto rows = add_number(app, "--rows", a.rows, 0xFFFF,
                           "the screen's rows: 25, 28, 43 or 50 (132 columns: 25, 43 or 50)")
                    ->check(CLI::IsMember({25u, 28u, 43u, 50u}).description(""));
    auto cp437 = app.add_flag("--cp437", a.cp437, "text and ANSI art are in code page 437 already");
    auto attribute =
        add_number(app, "--attr", a.attribute, 0xFF, "the attribute of plain text (default 07h)")
            ->type_name("A");
    auto fit = app.add_option("--fit", a.fit,
                              "scale and dither a PNG picture to CGA mode 4 or 6 or Hercules")
                   ->check(CLI::IsMember({"cga4", "cga6", "herc"}).description(""))
                   ->type_name("cga4|cga6|herc");
    for (CLI::Option* option : {from, rows, cp437, attribute, fit})
        option->group(group)->excludes(raw);
}

// Adds the options that describe a raw picture; each needs --raw. --columns and --mode are missing
// here because art takes them too.
void add_raw_options(MakeArgs& a, CLI::Option* raw) {
    CLI::App& app = *a.app;
    auto file_option = [&](const char* name, std::string& value, const char* description) {
        return app.add_option(name, value, description)->type_name("FILE");
    };
    // The elements are evaluated from first to last, so this is also their order in the help.
    const std::initializer_list<CLI::Option*> options = {
        app.add_option("--layout", a.layout, "how the picture is stored")
            ->type_name("text|two-bank|four-bank"),
        add_number(app, "--lines", a.lines, 0xFFFF, "text rows or graphics lines"),
        add_number(app, "--bytes-per-line", a.bytes_per_line, 0xFFFF, "bytes of each line"),
        add_number(app, "--colour-select", a.colour_select, 0xFF, "the CGA colour select value"),
        app.add_flag("--colour", a.colour, "a colour screen (else from the mode)"),
        app.add_flag("--mono", a.mono, "a monochrome screen"),
        add_number(app, "--vesa-mode", a.vesa_mode, 0xFFFF, "a VESA mode to set"),
        add_number(app, "--mode-function", a.mode_function, 0xFFFF,
                   "a BIOS function (AX) that sets the mode"),
        file_option("--palette", a.palette, "a palette image: 17 bytes, or 785 with the DAC"),
        file_option("--font", a.font, "a font: 256 characters of one height"),
        file_option("--font2", a.font2, "a second font of the same size"),
    };
    for (CLI::Option* option : options) option->group("Raw picture options")->needs(raw);
    app.get_option("--mono")->excludes("--colour");
    // A second font makes no sense without a first, and this stops it in the parser, before
    // make_from_raw reads a file.
    app.get_option("--font2")->needs("--font");
}

}  // namespace

// The parser keeps references to the fields of MakeArgs and fills them after this function has
// returned. They therefore live in a shared_ptr, which the returned action holds too, and the
// action must run after the parse.
Command add_make_command(CLI::App& app) {
    auto a = std::make_shared<MakeArgs>();
    a->app = app.add_subcommand(
        "make", "make a screen file from art (ANSI, BIN, XBin, text, PNG) or a raw picture");
    CLI::App& make_app = *a->app;
    CLI::Option* art =
        make_app.add_option("ART", a->arts, "art files (- reads standard input)");
    // Added after ART, which it excludes, and before the two groups below, which need its pointer.
    CLI::Option* raw =
        make_app.add_option("--raw", a->raw, "the raw picture: the decoded screen, not art")
            ->type_name("FILE")
            ->group("Raw picture options")
            ->excludes(art);
    make_app
        .add_option("-o,--output", a->out,
                    "the screen file to write (for art: ART's name .EXE; - standard output)")
        ->type_name("OUT");
    make_app.add_option("--out-dir", a->out_dir, "for art: write each screen file as DIR/NAME.EXE")
        ->type_name("DIR");
    make_app.add_option("-j,--jobs", a->jobs, "art files at a time (default: all cores)");
    add_number(make_app, "--columns", a->columns, 0xFFFF,
               "the screen's columns (for art 40, 80 or 132), and the width of art that "
               "stores none");
    add_number(make_app, "--mode", a->mode, 0xFF,
               "the BIOS video mode to store (for art: else the one that fits)");
    make_app.add_option("--stub", a->stub, "the viewer stub to use instead of the built-in one")
        ->type_name("FILE");
    add_art_options(*a, raw);
    add_raw_options(*a, raw);
    make_app.footer(std::string(MAKE_FOOTER) + "\n" + NUMBER_HELP);
    return {a->app, [a] { return make(*a); }};
}

}  // namespace screenfile::cli

#include "core/model/options_file.h"

#include "core/model/binary_io.h"
#include "core/model/record_io.h"

namespace keelvault {

namespace {

constexpr uint8_t kKey = 0x6B;

template <typename Io, typename Options>
void optionsFields(Io& io, Options& o) {
    io.magic(kOptionsMagic);
    io.text(o.login_user);
    io.text(o.login_password);
    io.u8(o.auto_run);
    io.u16(o.hot_key_code);
    io.u16(o.hot_key_modifiers);
    io.u8(o.date_format);
    io.u8(o.time_format);
    io.i32(o.last_tip);
    io.u8(o.show_tips);
    io.text(o.default_backup_folder);
    io.u8(o.block_shutdown);
    io.u8(o.log_size_limited);
    io.i32(o.max_log_size_kb);
    io.u8(o.do_not_ask_auto_run);
}

}  // namespace

std::string serializeOptions(const CSystemOptions& options) {
    ByteWriter w;
    FieldWriter io(w, kKey);
    optionsFields(io, options);
    return w.take();
}

// Bytes after the last field are ignored, so a file written by a later
// version that adds fields at the end still gives its known settings.
Status parseOptions(const std::string& bytes, CSystemOptions& out) {
    ByteReader r(bytes);
    FieldReader io(r, kKey);
    CSystemOptions options;
    optionsFields(io, options);
    if (!r.ok()) return Status::failure("not an options file: " + r.failure());
    out = std::move(options);
    return {};
}

Status loadOptions(const std::filesystem::path& path, CSystemOptions& out) {
    return loadStoredFile(path, out, parseOptions);
}

Status saveOptions(const std::filesystem::path& path, const CSystemOptions& options) {
    // Holds the login password.
    return saveStoredFile(path, serializeOptions(options));
}

}  // namespace keelvault

#include "test_source.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

// Whether a test's media file is what it claims to be: a recording that
// decodes from its first frame to its last, or an image that loads.
namespace diraz::centre {

std::string decode_media(const std::filesystem::path& file, bool audio) {
    if (!audio) {
        GError* failure = nullptr;
        GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), &failure);
        if (!image) {
            std::string why = failure ? failure->message : "unknown image format";
            g_clear_error(&failure);
            return why;
        }
        g_object_unref(image);
        return "";
    }
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> sound(sf_open(file.c_str(), SFM_READ, &info), sf_close);
    if (!sound)
        return sf_strerror(nullptr);
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0)
        return "the recording is empty";
    // Decoding every frame finds a file cut short or damaged after its header.
    std::vector<float> buffer(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
    sf_count_t total = 0;
    while (true) {
        sf_count_t read = sf_readf_float(sound.get(), buffer.data(), 4096);
        if (read < 0 || sf_error(sound.get()) != SF_ERR_NO_ERROR)
            return sf_strerror(sound.get());
        if (read == 0)
            break;
        total += read;
    }
    if (total == 0)
        return "no sound could be decoded";
    if (total < info.frames)
        return "the recording ends after " + std::to_string(total * 100 / info.frames) + "% of its length";
    return "";
}

} // namespace diraz::centre

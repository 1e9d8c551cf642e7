#pragma once

#include "meetings/audio_decoder_module_api.h"

#include <QString>

// The FFmpeg decoder lives in a module of its own, so that the program starts without FFmpeg's
// libraries and loads them only when a file libsndfile cannot read needs them. The module is
// loaded from one fixed place beside the program (<program folder>/../lib/vantelo/), in the build
// tree as in an install; never from the working directory or a search path.
namespace AudioDecoderModule {

// The module's functions, loaded on the first call and kept; null when it cannot be loaded,
// with the loader's words in `why`. Safe from any thread.
const VntDecoderModule *load(QString *why);

// Where the module is looked for.
QString filePath();

// Tests point the loader at another folder (one without the module); empty restores the default.
void setDirectoryForTesting(const QString &directory);

} // namespace AudioDecoderModule

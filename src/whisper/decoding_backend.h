#pragma once

#include <vector>

// What the decoding loop needs of the network: encode one 30 s window, then feed tokens to
// the decoder and read the logits of the last one. The engine implements it over the model;
// tests implement it with crafted logits.
class WhisperDecodingBackend {
public:
    virtual ~WhisperDecodingBackend() = default;

    // Encodes the window whose first mel frame (10 ms each) is seekFrame; the decoder is reset.
    virtual void encodeWindow(int seekFrame) = 0;
    // Forgets every token fed since the window was encoded.
    virtual void resetDecoder() = 0;
    // Feeds tokens after those fed so far and returns the logits of the last one, one value
    // per vocabulary entry. The reference stays valid until the next call.
    virtual const std::vector<float> &decode(const std::vector<int> &tokens) = 0;
    // Positions the decoder can hold (448 for every published model).
    virtual int textContext() const = 0;

    // Feeds a prompt after a reset and gives the logits of two of its positions: `row` and the
    // last one. The default feeds it in two parts; a network does it in one batch.
    virtual void decodePrompt(const std::vector<int> &tokens, int row, std::vector<float> &rowLogits,
                              std::vector<float> &lastLogits);
    // Keeps the first nPast positions fed since the reset and forgets the rest, so a prompt can
    // be kept between attempts. False when the backend cannot.
    virtual bool truncate(int nPast)
    {
        (void)nPast;
        return false;
    }
};

#!/usr/bin/python3
"""Float64 forward pass of a Whisper model file (f32/f16 tensors), the oracle for the engine's
numbers in test_forward.

usage: reference_forward.py MODEL PCM OUT_PREFIX OFFSET TOKEN...
  PCM is raw little-endian float32 16 kHz mono samples.
  Writes OUT_PREFIX.mel (float32, bands x frames, band-major, after an int32 pair n_mel n_len)
  and OUT_PREFIX.logits (float32 n_vocab, for the last token).
GELU is the tanh form, evaluated exactly; attention is over the real positions only.
"""
import struct
import sys

import numpy as np


def read_model(path):
    data = open(path, 'rb').read()
    off = 0

    def i32():
        nonlocal off
        v = struct.unpack_from('<i', data, off)[0]
        off += 4
        return v

    assert struct.unpack_from('<I', data, 0)[0] == 0x67676d6c
    off = 4
    keys = ['n_vocab', 'n_audio_ctx', 'n_audio_state', 'n_audio_head', 'n_audio_layer', 'n_text_ctx',
            'n_text_state', 'n_text_head', 'n_text_layer', 'n_mels', 'ftype']
    hp = {k: i32() for k in keys}
    n_mel, n_fft = i32(), i32()
    filters = np.frombuffer(data, '<f4', n_mel * n_fft, off).reshape(n_mel, n_fft).astype(np.float64)
    off += 4 * n_mel * n_fft
    for _ in range(i32()):
        off += 4 + struct.unpack_from('<I', data, off)[0]
    weights = {}
    while off < len(data):
        n_dims, name_len, ttype = struct.unpack_from('<iii', data, off)
        off += 12
        ne = struct.unpack_from('<%di' % n_dims, data, off)
        off += 4 * n_dims
        name = data[off:off + name_len].decode()
        off += name_len
        count = int(np.prod(ne))
        dtype = {0: '<f4', 1: '<f2'}[ttype]
        a = np.frombuffer(data, dtype, count, off).astype(np.float64)
        off += count * np.dtype(dtype).itemsize
        weights[name] = a.reshape(list(reversed(ne)))
    return hp, filters, weights


def log_mel(pcm, filters):
    n = len(pcm)
    head = np.zeros(200)
    for k in range(1, 201):
        head[200 - k] = pcm[k] if k < n else 0.0
    padded = np.concatenate([head, pcm, np.zeros(480000 + 200)])
    n_len = (n + 480000) // 160
    window = 0.5 * (1 - np.cos(2 * np.pi * np.arange(400) / 400))
    idx = np.arange(n_len)[:, None] * 160 + np.arange(400)[None, :]
    power = np.abs(np.fft.rfft(padded[idx] * window, axis=1)) ** 2
    mel = np.log10(np.maximum(filters @ power.T, 1e-10))
    mel = np.maximum(mel, mel.max() - 8.0)
    return (mel + 4.0) / 4.0


def gelu(x):
    return 0.5 * x * (1 + np.tanh(0.7978845608028654 * (x + 0.044715 * x ** 3)))


def layer_norm(x, w, b):
    mu = x.mean(-1, keepdims=True)
    var = ((x - mu) ** 2).mean(-1, keepdims=True)
    return (x - mu) / np.sqrt(var + 1e-5) * w + b


def attention(xq, xkv, W, p, n_head, causal):
    q = xq @ W[p + 'query.weight'].T + W[p + 'query.bias']
    k = xkv @ W[p + 'key.weight'].T
    v = xkv @ W[p + 'value.weight'].T + W[p + 'value.bias']
    t, d = q.shape
    s = k.shape[0]
    hd = d // n_head
    q = q.reshape(t, n_head, hd).transpose(1, 0, 2)
    k = k.reshape(s, n_head, hd).transpose(1, 0, 2)
    v = v.reshape(s, n_head, hd).transpose(1, 0, 2)
    a = q @ k.transpose(0, 2, 1) / np.sqrt(hd)
    if causal:
        a = a + np.triu(np.full((t, s), -np.inf), 1)
    a = np.exp(a - a.max(-1, keepdims=True))
    a /= a.sum(-1, keepdims=True)
    o = (a @ v).transpose(1, 0, 2).reshape(t, d)
    return o @ W[p + 'out.weight'].T + W[p + 'out.bias']


def conv1d(x, w, b, stride):
    xp = np.pad(x, ((0, 0), (1, 1)))
    t_out = (x.shape[1] + 2 - 3) // stride + 1
    cols = np.stack([xp[:, k:k + stride * t_out:stride] for k in range(3)], axis=-1)
    return np.einsum('oik,itk->ot', w, cols) + b.reshape(-1, 1)


def mlp(x, W, p):
    h = layer_norm(x, W[p + 'mlp_ln.weight'], W[p + 'mlp_ln.bias'])
    return gelu(h @ W[p + 'mlp.0.weight'].T + W[p + 'mlp.0.bias']) @ W[p + 'mlp.2.weight'].T + W[p + 'mlp.2.bias']


def forward(hp, W, mel, offset, tokens):
    x = np.zeros((mel.shape[0], 3000))
    part = mel[:, offset:offset + 3000]
    x[:, :part.shape[1]] = part
    x = gelu(conv1d(x, W['encoder.conv1.weight'], W['encoder.conv1.bias'], 1))
    x = gelu(conv1d(x, W['encoder.conv2.weight'], W['encoder.conv2.bias'], 2))
    x = x.T + W['encoder.positional_embedding'][:x.shape[1]]
    for i in range(hp['n_audio_layer']):
        p = 'encoder.blocks.%d.' % i
        h = layer_norm(x, W[p + 'attn_ln.weight'], W[p + 'attn_ln.bias'])
        x = x + attention(h, h, W, p + 'attn.', hp['n_audio_head'], False)
        x = x + mlp(x, W, p)
    enc = layer_norm(x, W['encoder.ln_post.weight'], W['encoder.ln_post.bias'])

    t = np.array(tokens)
    y = W['decoder.token_embedding.weight'][t] + W['decoder.positional_embedding'][:len(t)]
    for i in range(hp['n_text_layer']):
        p = 'decoder.blocks.%d.' % i
        h = layer_norm(y, W[p + 'attn_ln.weight'], W[p + 'attn_ln.bias'])
        y = y + attention(h, h, W, p + 'attn.', hp['n_text_head'], True)
        h = layer_norm(y, W[p + 'cross_attn_ln.weight'], W[p + 'cross_attn_ln.bias'])
        y = y + attention(h, enc, W, p + 'cross_attn.', hp['n_text_head'], False)
        y = y + mlp(y, W, p)
    y = layer_norm(y, W['decoder.ln.weight'], W['decoder.ln.bias'])
    return y[-1] @ W['decoder.token_embedding.weight'].T


def main():
    model, pcm_path, out, offset = sys.argv[1:5]
    tokens = [int(a) for a in sys.argv[5:]]
    hp, filters, W = read_model(model)
    pcm = np.fromfile(pcm_path, dtype='<f4').astype(np.float64)
    mel = log_mel(pcm, filters)
    with open(out + '.mel', 'wb') as f:
        f.write(struct.pack('<ii', mel.shape[0], mel.shape[1]))
        f.write(mel.astype('<f4').tobytes())
    forward(hp, W, mel, int(offset), tokens).astype('<f4').tofile(out + '.logits')


if __name__ == '__main__':
    main()

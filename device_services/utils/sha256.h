#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct evp_md_ctx_st;

namespace Utils {

// The SHA-256 of bytes that arrive block by block, through OpenSSL, which uses the processor's SHA instructions
// where there are some: Qt's own implementation is several times slower than a download on loopback.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void AddData(QByteArrayView bytes);
    // The 32-byte digest of everything added so far; empty when the library failed.
    QByteArray Result() const;

private:
    struct Free
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
    bool m_failed = false;
};

} // namespace Utils

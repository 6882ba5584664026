#pragma once
// What the publisher of an update signs, and the signature document beside the file list
// ("<file list>.sig"):
//   version=<the offered version>
//   sha256=<64 hex digits of the archive>
//   signature=<128 hex digits: Ed25519 over UpdateSignedMessage(...)>
// Shared by the live update, which checks it, and qzl-sign-update, which writes it.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

// The bytes the publisher signs: a fixed header, the version, the archive's checksum, the file list.
inline QByteArray UpdateSignedMessage(const QString &version, const QByteArray &sha256,
                                      const QByteArray &fileList)
{
    return QByteArrayLiteral("qzl-update-1\nversion=") + version.toUtf8() + QByteArrayLiteral("\nsha256=") +
           sha256.toHex() + QByteArrayLiteral("\n") + fileList;
}

// The signature document for a version, the archive's checksum (32 bytes) and the signature (64 bytes).
inline QByteArray UpdateSignatureDocument(const QString &version, const QByteArray &sha256,
                                          const QByteArray &signature)
{
    return QByteArrayLiteral("version=") + version.toUtf8() + QByteArrayLiteral("\nsha256=") +
           sha256.toHex() + QByteArrayLiteral("\nsignature=") + signature.toHex() + QByteArrayLiteral("\n");
}

// SHA-256 of a file (32 bytes), read in pieces; empty with `error` set when it cannot be read.
inline QByteArray FileSha256(const QString &fileName, QString *error = nullptr)
{
    QFile file(fileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        if (error)
            *error = fileName + QStringLiteral(": ") + file.errorString();
        return QByteArray();
    }
    if (error)
        error->clear();
    return hash.result();
}

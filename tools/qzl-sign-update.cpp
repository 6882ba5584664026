// qzl-sign-update: signs an update for the live update.
//
//   qzl-sign-update --new-key KEYFILE
//       makes a new secret key file (never over an existing file; readable by its owner only)
//   qzl-sign-update KEYFILE FILELIST [VERSION]
//       writes FILELIST.sig for the file list and the archive its first line names, which must lie
//       beside the list with the size the line gives; VERSION is the offered version, by default the
//       first line of FileVersion.txt beside the list
//
// Both print the public key as the line "PublicKey=<64 hex digits>": the value for the key "PublicKey"
// of the ini section "Update", or for UpdateSite::kPublicKey in workstation/ULiveUpdate.h.
// Exit codes: 0 done, 1 failed, 2 misused.
#include "base/AtomicFile.h"
#include "workstation/ULiveUpdateSignature.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Returns 2, the misuse code, after printing the problem and the usage.
int usage(const char *problem)
{
    std::fprintf(stderr,
                 "qzl-sign-update: %s\n"
                 "usage: qzl-sign-update --new-key KEYFILE\n"
                 "       qzl-sign-update KEYFILE FILELIST [VERSION]\n",
                 problem);
    return 2;
}

int failed(const QString &text)
{
    std::fprintf(stderr, "qzl-sign-update: %s\n", text.toLocal8Bit().constData());
    return 1;
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

void printPublicKey(const QByteArray &publicKey)
{
    std::printf("PublicKey=%s\n", publicKey.toHex().constData());
}

// The key pair of a seed.
void keyPair(const QByteArray &seed, QByteArray &publicKey, QByteArray &secretKey)
{
    // Derives an Ed25519 pair from a 32-byte seed; the same seed always gives the same pair, which
    // is why the key file holds only the seed.
    publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(bytes(publicKey), bytes(secretKey), bytes(seed));
}

int newKey(const QString &keyFile)
{
    QByteArray seed(crypto_sign_SEEDBYTES, 0);
    randombytes_buf(seed.data(), size_t(seed.size()));
    const QByteArray text = seed.toHex() + '\n';
    const QByteArray name = QFile::encodeName(keyFile);
    // O_EXCL makes open fail on any existing file; mode 0600 applies only to a newly created file,
    // subject to the umask.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(QStringLiteral("%1: %2").arg(keyFile, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    // A short write or a failed close removes the partly written file, so a later --new-key can
    // create it again.
    if (::close(fd) != 0 || !written) {
        ::unlink(name.constData());
        return failed(QStringLiteral("%1: the key could not be written").arg(keyFile));
    }
    QByteArray publicKey, secretKey;
    keyPair(seed, publicKey, secretKey);
    sodium_memzero(seed.data(), size_t(seed.size()));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    printPublicKey(publicKey);
    return 0;
}

// On failure, returns an empty array with error set; on success, clears error, so callers test
// error rather than the data. The default limit is 1 << 24 bytes (16 MiB).
QByteArray readFile(const QString &name, QString *error, qint64 limit = qint64(1) << 24)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(name, file.errorString());
        return QByteArray();
    }
    if (file.size() > limit) {
        *error = QStringLiteral("%1: larger than %2 bytes").arg(name).arg(limit);
        return QByteArray();
    }
    error->clear();
    return file.readAll();
}

// Drops a UTF-8 byte order mark, cuts at the first LF and strips one trailing CR: "2.1\r\nnext"
// gives "2.1".
QString firstLine(const QByteArray &text)
{
    QByteArray data = text;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const qsizetype end = data.indexOf('\n');
    QByteArray line = end < 0 ? data : data.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

int sign(const QString &keyFile, const QString &listFile, QString version)
{
    QString error;
    // Refuses key files over 4096 bytes; trimming removes the newline that newKey writes.
    const QByteArray keyText = readFile(keyFile, &error, 4096).trimmed();
    if (!error.isEmpty())
        return failed(error);
    QByteArray seed = QByteArray::fromHex(keyText);
    // Requires exactly 64 characters that re-encode to the same hex text, ignoring case, so a
    // non-hex character or a wrong length is refused.
    if (keyText.size() != 2 * crypto_sign_SEEDBYTES || seed.toHex() != keyText.toLower())
        return failed(QStringLiteral("%1: not a key file (64 hex digits)").arg(keyFile));

    const QByteArray list = readFile(listFile, &error);
    if (!error.isEmpty())
        return failed(error);
    const QDir folder = QFileInfo(listFile).absoluteDir();
    if (version.isEmpty()) {
        // FileVersion.txt is tried before FileVersion, and the first that exists wins; an empty
        // first line leads to the error below.
        for (const char *name : {"FileVersion.txt", "FileVersion"})
            if (QFileInfo::exists(folder.filePath(QLatin1String(name)))) {
                version = firstLine(readFile(folder.filePath(QLatin1String(name)), &error)).trimmed();
                if (!error.isEmpty())
                    return failed(error);
                break;
            }
        if (version.isEmpty())
            return failed(QStringLiteral("no version given and no FileVersion.txt beside %1").arg(listFile));
    }

    // Line 1: archive name, ",", size, one more character; the program reads it the same way.
    const QString archiveLine = firstLine(list);
    const qsizetype comma = archiveLine.indexOf(QLatin1Char(','));
    const QString archiveName = comma < 0 ? QString() : archiveLine.left(comma).trimmed();
    // Requiring a plain file name keeps the archive resolved below inside the list's folder.
    if (archiveName.isEmpty() || archiveName == QLatin1String("..") || archiveName == QLatin1String(".") ||
        archiveName.contains(QLatin1Char('/')) || archiveName.contains(QLatin1Char('\\')))
        return failed(QStringLiteral("%1: line 1 names no archive").arg(listFile));
    bool isNumber = false;
    // The size is the text between the comma and the last character: "update.zip,12345;" gives
    // comma 10 and mid(11, 5) = "12345". A line ending right after the digits drops its last digit
    // and fails the size check.
    const qint64 size = archiveLine.mid(comma + 1, archiveLine.size() - comma - 2).toLongLong(&isNumber);
    const QString archive = folder.filePath(archiveName);
    const QFileInfo archiveInfo(archive);
    if (!archiveInfo.isFile())
        return failed(QStringLiteral("%1: the archive is not beside the file list").arg(archive));
    if (!isNumber || size != archiveInfo.size())
        return failed(QStringLiteral("%1: line 1 must give the archive's size, %2 bytes, followed by one "
                                     "character (such as \"%3,%2;\")")
                          .arg(listFile)
                          .arg(archiveInfo.size())
                          .arg(archiveName));
    const QByteArray sha256 = FileSha256(archive, &error);
    if (!error.isEmpty())
        return failed(error);

    QByteArray publicKey, secretKey;
    keyPair(seed, publicKey, secretKey);
    // From here on only secretKey is used, so the seed is wiped before signing.
    sodium_memzero(seed.data(), size_t(seed.size()));
    const QByteArray message = UpdateSignedMessage(version, sha256, list);
    QByteArray signature(crypto_sign_BYTES, 0);
    // Writes a 64-byte signature over the message built from the version, the archive's hash and
    // the whole list; nullptr skips reporting the signature's length.
    crypto_sign_detached(bytes(signature), nullptr, bytes(message), quint64(message.size()),
                         bytes(secretKey));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));

    const QString sigFile = listFile + QStringLiteral(".sig");
    const QByteArray document = UpdateSignatureDocument(version, sha256, signature);
    // The .sig file is written atomically; if writing fails, the error is reported and no public
    // key is printed.
    const QString writeError = qzl::writeFileAtomically(sigFile, document);
    if (!writeError.isEmpty())
        return failed(QStringLiteral("%1: %2").arg(sigFile, writeError));
    std::fprintf(stderr, "qzl-sign-update: %s signed for version %s\n", sigFile.toLocal8Bit().constData(),
                 version.toLocal8Bit().constData());
    printPublicKey(publicKey);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // libsodium must be initialised before randombytes_buf or any signing call; a negative result
    // means it could not be.
    if (sodium_init() < 0)
        return failed(QStringLiteral("libsodium could not be initialised"));
    const QString first = argc > 1 ? QFile::decodeName(argv[1]) : QString();
    if (first == QLatin1String("--new-key")) {
        if (argc != 3)
            return usage("--new-key takes one key file");
        return newKey(QFile::decodeName(argv[2]));
    }
    // Any other first argument starting with '-' is misuse, so a mistyped option is never taken as
    // a key file.
    if (argc < 3 || argc > 4 || first.startsWith(QLatin1Char('-')))
        return usage("a key file and a file list are needed");
    // A VERSION that trims to empty makes sign() fall back to FileVersion.txt.
    return sign(first, QFile::decodeName(argv[2]),
                argc == 4 ? QString::fromLocal8Bit(argv[3]).trimmed() : QString());
}

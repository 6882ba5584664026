/*
 * Reads a zip archive's end record and central directory straight from the file, turning each
 * header into a TFileInfo, and hands extraction to an unzip library loaded at run time.
 * OpenArchive resets all archive state, creates an empty archive when needed and calls
 * ReadDirectory, which relies on FindEndOfCentralDirectory and the little-endian readers.
 * ExtractFiles loads the library, fills an UnzParams record and runs it. The library reports back
 * through the static UnzipCallback, which routes each record to HandleCallback for progress,
 * questions and skip counts. Process-wide statics hold the library handle, the running flag, and
 * the default asker and progress factory, so only one extraction runs at a time.
 */
#include "foundation/neZip_Zip.h"

#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/ResStr.h"
#include "platform/unzip/UnzDll.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringDecoder>

#include <dlfcn.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// Text ids for resStr. kZipStrings pairs each id with its English text, and formatS fills the %s
// markers from the list it is given.
enum : int {
    kStrCannotCreate = 2800,
    kStrNotValidZip = 2801,
    kStrCentralHeaderError = 2802,
    kStrInvalidVersion = 2803,
    kStrUnableToLoad = 2804,
    kStrMultiDisk = 2805,
    kStrFolderMissing = 2806,
    kStrNewPassword = 2807,
    kStrPasswordInvalid = 2808,
    kStrNoPassword = 2809,
    kStrCrcError = 2810,
    kStrOlder = 2811,
    kStrNewer = 2812,
    kStrCannotOpen = 2813,
};

const qzl::ResStrEntry kZipStrings[] = {
    {kStrCannotCreate, "Unable to create \n\"%s\""},
    {kStrNotValidZip, "\"%s\"\nis not a valid Zip file."},
    {kStrCentralHeaderError, "Error reading CentralFileHeader."},
    {kStrInvalidVersion, "Error - invalid version of ZipDll.dll or libUnzDll.so"},
    {kStrUnableToLoad, "Unable to load %s"},
    {kStrMultiDisk,
     "Cannot Add, Delete or Extract from a multiple disk Zip file...\nMerge this Zip file onto "
     "the hard disk before retrying."},
    {kStrFolderMissing, "Unable to extract files to:\n\"%s\"\nThis folder does not exist."},
    {kStrNewPassword, "A new password is required for \"%s\""},
    {kStrPasswordInvalid, "Password is invalid, please retry ..."},
    {kStrNoPassword,
     "No password was entered so the file will not be extracted...\nDo you wish to continue "
     "extracting other files?"},
    {kStrCrcError, "\"%s\" may be corrupted (CRC error).\nExtract this file anyway? ..."},
    {kStrOlder, "\"%s\" is older than the zipped file.\nOverwrite this file? ..."},
    {kStrNewer,
     "\"%s\" is the same age or newer than the zipped file.\nDo you really want to overwrite this "
     "file? ..."},
    {kStrCannotOpen, "Cannot open file \"%s\". %s"},
    {qzl::kZipTextWorking, "Processo in corso. Attendere ..."},
    {qzl::kZipTextCancel, "&Cancel"},
};

const char kLibraryName[] = "libUnzDll.so";

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// The library's handle and functions, shared by every TZip of the process.
struct Library
{
    void *handle = nullptr;
    UnzDllExecFn exec = nullptr;
    GetUnzDllVersionFn version = nullptr;
};

// Function-local statics are built on first use, so this shared state needs no start-up order. The
// library stays loaded between calls until FreeLibraries resets it.
Library &library()
{
    static Library lib;
    return lib;
}

// True while any TZip has a library run in progress. Only ExtractFiles sets and clears it.
bool &extracting()
{
    static bool running = false;
    return running;
}

// Used by every TZip whose own asker is null. TZip never deletes it.
TZipAsker *&defaultAsker()
{
    static TZipAsker *asker = nullptr;
    return asker;
}

TZipProgressFactory &defaultProgressFactory()
{
    static TZipProgressFactory factory;
    return factory;
}

// Builds little-endian values byte by byte, whatever the host's byte order. The unsigned char
// casts stop sign extension, so the bytes 0xFE 0x12 give 0x12FE. le32 and le64 each join two
// halves the same way.
uint16_t le16(const char *p)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

uint32_t le32(const char *p)
{
    return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

uint64_t le64(const char *p)
{
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Decodes names from code page 437 through iconv. It falls back to Latin-1 when the converter
// cannot be opened or a byte sequence fails to convert.
QString fromOem(const QByteArray &bytes)
{
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray in = bytes;
    // Each CP437 byte becomes one character of at most four UTF-8 bytes, so four output bytes per
    // input byte plus slack never runs out of room.
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = static_cast<size_t>(in.size()), ol = static_cast<size_t>(out.size());
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    iconv_close(cd);
    // op has moved past the written bytes, so op minus the buffer start is the UTF-8 length. The
    // unused rest of the zero-filled buffer is dropped.
    return ok ? QString::fromUtf8(out.constData(), op - out.constData()) : QString::fromLatin1(bytes);
}

// Names not in the OEM code page: UTF-8 when they are valid UTF-8, else 8-bit Latin-1.
QString fromLocal(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The stateless decoder reports any malformed sequence through hasError, and the bytes are
    // then taken one per character.
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

// Reads exactly n bytes at pos; false on a short read.
bool readAt(QIODevice &f, int64_t pos, char *buffer, int64_t n)
{
    // The pos >= 0 test matters because callers pass offsets such as pos - 20, which go negative
    // in a small file. A negative offset fails before any seek.
    return pos >= 0 && f.seek(pos) && f.read(buffer, n) == n;
}

// A zip64 extra field (id 1) holds the 64-bit values of the header fields that read 0xFFFFFFFF, in
// the order uncompressed size, compressed size.
int64_t zip64Size(const TFileInfo &info, bool compressed)
{
    // Walks the extra field as blocks of id and length. The loop stops when fewer than 4 bytes
    // remain for a block header.
    const char *p = info.ExtraField.constData();
    const int n = info.ExtraField.size();
    for (int i = 0; i + 4 <= n;) {
        const uint16_t id = le16(p + i), len = le16(p + i + 2);
        if (id == 1) {
            int at = i + 4;
            // The uncompressed value comes first only when its header field is saturated;
            // otherwise the compressed value starts right after the block header. Example: with
            // both fields at 0xFFFFFFFF, the uncompressed size is at at and the compressed size at
            // at + 8.
            if (info.Header.UnComprSize == 0xFFFFFFFFu) {
                if (!compressed && at + 8 <= n)
                    return static_cast<int64_t>(le64(p + at));
                at += 8;
            }
            if (compressed && info.Header.ComprSize == 0xFFFFFFFFu && at + 8 <= n)
                return static_cast<int64_t>(le64(p + at));
            break;
        }
        // Skips a block with another id. A length that runs past the end just ends the loop at the
        // next test.
        i += 4 + len;
    }
    // With no zip64 block, or a block too short for the wanted value, the 32-bit header value is
    // returned, even when it is 0xFFFFFFFF itself.
    return compressed ? info.Header.ComprSize : info.Header.UnComprSize;
}

}  // namespace

void qzl::registerZipStrings()
{
    registerResStrings(kFoundationIds, kZipStrings);
}

// The message is also kept as a std::string member, so the pointer what() returns stays valid as
// long as the exception lives.
ZipException::ZipException(const QString &Message) : FMessage(Message), FWhat(Message.toStdString()) {}

int64_t TFileInfo::UncompressedSize() const
{
    return zip64Size(*this, false);
}

int64_t TFileInfo::CompressedSize() const
{
    return zip64Size(*this, true);
}

TZip::TZip(QObject *owner) : QObject(owner)
{
    // Gives EndRecord its signature before any archive is opened. OpenArchive sets it again after
    // resetting the record.
    FEndRecord.HeaderSig = kEndOfCentralSig;
}

TZip::~TZip() = default;

void TZip::SetDefaultAsker(TZipAsker *asker)
{
    defaultAsker() = asker;
}

void TZip::SetDefaultProgressFactory(TZipProgressFactory factory)
{
    defaultProgressFactory() = std::move(factory);
}

void TZip::OpenArchive(const QString &FileName)
{
    // All archive state is reset first. An empty FileName therefore leaves no archive and an empty
    // directory, and a failed read below leaves nothing of the previous directory.
    FPassword.clear();
    FOemNames = false;
    FEndRecord = TEOCHInfo();
    FEndRecord.HeaderSig = kEndOfCentralSig;
    FZipComment.clear();
    FDirectory.clear();
    FEndRecordPosition = -1;
    FArchiveFileName = FileName;
    if (!FileName.isEmpty()) {
        // There are no drives to check here. A missing archive becomes an empty one; NewOnly never
        // writes through a symbolic link that points nowhere.
        if (!QFileInfo(FileName).exists() && !QFileInfo(FileName).isSymLink()) {
            QFile file(FileName);
            // Only the first four bytes are set and the rest stay zero. ReadDirectory then finds
            // the record at offset 0 with 0 entries and returns an empty directory.
            char empty[22] = {0x50, 0x4B, 0x05, 0x06};
            // NewOnly fails if the file appeared in the meantime, so an existing file is not
            // truncated. A short write or a failed flush also counts as failure.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(empty, sizeof empty) != 22
                || !file.flush()) {
                file.close();
                throw ZipException(qzl::formatS(qzl::resStr(kStrCannotCreate), {FileName}));
            }
        }
        // A ZipException from here skips OnContentsChanged.
        ReadDirectory();
    }
    if (OnContentsChanged)
        OnContentsChanged(this);
}

// First checks the last 22 bytes, which holds the record when there is no archive comment.
// Otherwise it scans backward through the last 65535 bytes, so the record nearest the end wins.
// Example: a 100-byte file with a 10-byte comment has its record at 68. The tail check at 78
// fails, the whole file becomes the block, and the scan from i = 78 downward finds 68.
int64_t TZip::FindEndOfCentralDirectory(QIODevice &Stream)
{
    const int64_t size = Stream.size();
    if (size < 22)
        return -1;
    char tail[22];
    if (readAt(Stream, size - 22, tail, 22) && le32(tail) == kEndOfCentralSig)
        return size - 22;
    const int64_t n = std::min<int64_t>(size, 65535);
    QByteArray block(static_cast<int>(n), '\0');
    if (!readAt(Stream, size - n, block.data(), n))
        return -1;
    // i starts at n - 22 so that every candidate has a full 22-byte record inside the block.
    for (int64_t i = n - 22; i >= 0; --i)
        if (le32(block.constData() + i) == kEndOfCentralSig)
            return size - n + i;
    return -1;
}

// Fills FEndRecord, FEndRecordPosition, FZipComment, FOemNames and FDirectory from the archive
// file. Entries are collected in a local vector and moved into FDirectory only at the end, so any
// throw or early return leaves the directory empty.
void TZip::ReadDirectory()
{
    FDirectory.clear();
    if (FArchiveFileName.isEmpty())
        return;
    QFile file(FArchiveFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ZipException(qzl::formatS(qzl::resStr(kStrCannotOpen), {FArchiveFileName, file.errorString()}));
    // Without removable disks there is no disk of a spanned set to ask for.
    const int64_t pos = FindEndOfCentralDirectory(file);
    if (pos < 0)
        throw ZipException(qzl::formatS(qzl::resStr(kStrNotValidZip), {FArchiveFileName}));
    char rec[22];
    if (!readAt(file, pos, rec, 22))
        throw ZipException(qzl::formatS(qzl::resStr(kStrNotValidZip), {FArchiveFileName}));
    FEndRecordPosition = pos;
    FEndRecord.HeaderSig = le32(rec);
    FEndRecord.ThisDiskNo = le16(rec + 4);
    FEndRecord.CentralDiskNo = le16(rec + 6);
    FEndRecord.CentralEntries = le16(rec + 8);
    FEndRecord.TotalEntries = le16(rec + 10);
    FEndRecord.CentralSize = le32(rec + 12);
    FEndRecord.CentralOffset = le32(rec + 16);
    FEndRecord.ZipCommentLen = le16(rec + 20);
    // Until a zip64 record is found, the 64-bit totals copy the 16- and 32-bit ones, so later code
    // reads only the 64-bit fields.
    FEndRecord.TotalEntries64 = FEndRecord.TotalEntries;
    FEndRecord.CentralSize64 = FEndRecord.CentralSize;
    FEndRecord.CentralOffset64 = FEndRecord.CentralOffset;
    // Disk numbers above 1000 are rejected as a damaged record.
    if (FEndRecord.ThisDiskNo > 1000 || FEndRecord.CentralDiskNo > 1000)
        throw ZipException(qzl::formatS(qzl::resStr(kStrNotValidZip), {FArchiveFileName}));
    QByteArray comment(FEndRecord.ZipCommentLen, '\0');
    // A comment whose bytes cannot all be read is left out; the open does not fail over it.
    if (FEndRecord.ZipCommentLen > 0 && readAt(file, pos + 22, comment.data(), comment.size()))
        FZipComment = fromLocal(comment);

    // A zip64 archive (more than 65535 entries or 4 GiB) keeps its real totals in a zip64 record,
    // found through the locator just before the end record; its central directory ends where that
    // record starts.
    int64_t centralEnd = pos;
    bool zip64 = false;
    char loc[20];
    // Any one of the three saturated values starts the zip64 lookup, but only when the 20 bytes
    // before the end record carry the locator signature.
    if ((FEndRecord.TotalEntries == 0xFFFF || FEndRecord.CentralSize == 0xFFFFFFFFu
         || FEndRecord.CentralOffset == 0xFFFFFFFFu)
        && readAt(file, pos - 20, loc, 20) && le32(loc) == 0x07064B50u) {
        // The locator's offset ignores bytes put before the archive; the record usually sits right
        // before the locator, so that place is tried too.
        for (const int64_t at : {static_cast<int64_t>(le64(loc + 8)), pos - 20 - 56}) {
            // The first candidate whose 56 bytes begin with the zip64 record signature wins. If
            // neither matches, the 16/32-bit totals remain and centralEnd stays at the end record.
            char z64[56];
            if (readAt(file, at, z64, 56) && le32(z64) == 0x06064B50u) {
                FEndRecord.TotalEntries64 = le64(z64 + 32);
                FEndRecord.CentralSize64 = le64(z64 + 40);
                FEndRecord.CentralOffset64 = le64(z64 + 48);
                centralEnd = at;
                zip64 = true;
                break;
            }
        }
    }

    // An archive without entries returns here with an empty directory, and so does a newly created
    // one.
    if (FEndRecord.TotalEntries64 == 0)
        return;
    // The central directory on another disk: the disk prompt counts as cancelled.
    if (FEndRecord.CentralDiskNo != FEndRecord.ThisDiskNo)
        return;
    // Single-disk example: an end record at 1000 with a central size of 300 puts the first header
    // at 700, even when a 100-byte stub in front makes the stored offset read 600.
    const bool spanned = FEndRecord.ThisDiskNo != 0;
    // On a single disk the directory ends at the end record, so bytes put before the archive (a
    // self-extractor) do not matter.
    int64_t at = spanned ? static_cast<int64_t>(FEndRecord.CentralOffset64)
                         : centralEnd - static_cast<int64_t>(FEndRecord.CentralSize64);
    std::vector<TFileInfo> entries;
    // Some writers store more than 65535 entries without a zip64 record, with the count stuck at
    // 0xFFFF: then the entries are read for as long as the directory's stated size lasts.
    const bool saturated = !zip64 && FEndRecord.TotalEntries == 0xFFFF && !spanned;
    // When saturated is set, the loop goes on past the stated total for as long as a whole 46-byte
    // header fits before centralEnd.
    for (uint64_t i = 0; i < FEndRecord.TotalEntries64 || (saturated && at + 46 <= centralEnd); ++i) {
        char h[46];
        if (!readAt(file, at, h, 46)) {
            if (spanned)
                return;  // the next disk is never there: as if the prompt were cancelled
            throw ZipException(qzl::resStr(kStrCentralHeaderError));
        }
        TFileInfo info;
        TZipCentralHeader &c = info.Header;
        c.HeaderSig = le32(h);
        c.MadeByVersion = le16(h + 4);
        c.VersionNeeded = le16(h + 6);
        c.Flag = le16(h + 8);
        c.ComprMethod = le16(h + 10);
        c.ModifTime = le16(h + 12);
        c.ModifDate = le16(h + 14);
        c.CRC32 = le32(h + 16);
        c.ComprSize = le32(h + 20);
        c.UnComprSize = le32(h + 24);
        c.FileNameLen = le16(h + 28);
        c.ExtraLen = le16(h + 30);
        c.FileComLen = le16(h + 32);
        c.DiskStart = le16(h + 34);
        c.IntFileAtt = le16(h + 36);
        c.ExtFileAtt = le32(h + 38);
        c.RelOffLocal = le32(h + 42);
        // A wrong signature means the offset or size is wrong. The whole read then fails instead
        // of skipping the entry.
        if (c.HeaderSig != kCentralFileSig)
            throw ZipException(qzl::resStr(kStrCentralHeaderError));
        // Only the first entry's made-by field decides, for the whole archive, whether names
        // without the UTF-8 bit are decoded as OEM.
        if (i == 0) {
            const int host = c.MadeByVersion >> 8, version = c.MadeByVersion & 0xff;
            FOemNames = host == 0 || host == 6 || (host == 11 && version == 50);
        }
        // The name, extra field and comment follow the fixed header in that order. Each one is
        // read only when its length is non-zero.
        QByteArray name(c.FileNameLen, '\0'), comment(c.FileComLen, '\0');
        info.ExtraField = QByteArray(c.ExtraLen, '\0');
        at += 46;
        if ((c.FileNameLen && !readAt(file, at, name.data(), c.FileNameLen))
            || (c.ExtraLen && !readAt(file, at + c.FileNameLen, info.ExtraField.data(), c.ExtraLen))
            || (c.FileComLen && !readAt(file, at + c.FileNameLen + c.ExtraLen, comment.data(), c.FileComLen)))
            throw ZipException(qzl::resStr(kStrCentralHeaderError));
        // Example: an 8-byte name with a 24-byte extra field and no comment moves on 46 + 8 + 24 =
        // 78 bytes in all.
        at += c.FileNameLen + c.ExtraLen + c.FileComLen;
        info.Encrypted = (c.Flag & 1) != 0;
        // Bit 11 marks UTF-8 names whatever system wrote them.
        const bool utf8 = (c.Flag & (1 << 11)) != 0;
        info.FileName = (FOemNames && !utf8) ? fromOem(name) : fromLocal(name);
        // A stored name such as dir/a.txt becomes dir\a.txt.
        info.FileName.replace(QLatin1Char('/'), QLatin1Char('\\'));
        info.FileComment = (FOemNames && !utf8) ? fromOem(comment) : fromLocal(comment);
        entries.push_back(std::move(info));
    }
    FDirectory = std::move(entries);
}

// A relative library folder is taken below the program folder. QDir::absoluteFilePath leaves an
// absolute folder as it is.
QString TZip::LibraryPath() const
{
    const QString folder = FLibraryFolder.isEmpty()
                               ? qzl::programDir()
                               : QDir(qzl::programDir()).absoluteFilePath(FLibraryFolder);
    return QDir(folder).absoluteFilePath(QString::fromLatin1(kLibraryName));
}

bool TZip::LoadUnzipLibrary()
{
    // A handle that is already loaded is reused. ExtractFiles frees it after each run, so each
    // extraction normally loads the library again.
    Library &lib = library();
    if (lib.handle)
        return true;
    // An absolute path: dlopen never searches, so neither the current folder nor the default
    // search path is used.
    const QString path = LibraryPath();
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here and not halfway
    // through an extraction. RTLD_LOCAL keeps its symbols out of later lookups.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qzl::debugLog(QStringLiteral("Zip: ") + QString::fromLocal8Bit(::dlerror()));
        return false;
    }
    auto exec = reinterpret_cast<UnzDllExecFn>(::dlsym(handle, "UnzDllExec"));
    auto version = reinterpret_cast<GetUnzDllVersionFn>(::dlsym(handle, "GetUnzDllVersion"));
    // A missing entry point is logged and gives false, which ExtractFiles turns into the
    // unable-to-load exception.
    if (!exec || !version) {
        qzl::debugLog(QStringLiteral("Zip: %1 lacks %2")
                          .arg(path, QLatin1String(exec ? "GetUnzDllVersion" : "UnzDllExec")));
        ::dlclose(handle);
        return false;
    }
    // An older library throws instead of returning false, after it has been unloaded.
    if (version() < UNZ_DLL_VERSION) {
        ::dlclose(handle);
        throw ZipException(qzl::resStr(kStrInvalidVersion));
    }
    // The shared record is set only after every check has passed, so a failed load leaves it
    // empty.
    lib = Library{handle, exec, version};
    return true;
}

// Unloads for every TZip in the process, because the handle is shared. The next LoadUnzipLibrary
// starts again from dlopen.
void TZip::FreeLibraries()
{
    Library &lib = library();
    if (lib.handle)
        ::dlclose(lib.handle);
    lib = Library{};
}

int TZip::ExtractFiles()
{
    // The callback lets events through, so a second extraction could start from inside the first;
    // the library handle is shared, so this holds for every component of the process.
    if (extracting())
        return 0;
    // FCancel is cleared before the early returns, so a Cancel() made between runs does not carry
    // over into the next one.
    FCancel = false;
    if (FDirectory.empty())
        return 0;
    // An archive with a non-zero disk number is refused with a message, and the result is 0.
    if (FEndRecord.ThisDiskNo != 0) {
        Inform(qzl::resStr(kStrMultiDisk));
        return 0;
    }
    QString base;
    // Errors from mkpath are not checked directly; the existence test after it decides.
    if (!FExtractFolder.isEmpty()) {
        QDir().mkpath(FExtractFolder);
        if (!QFileInfo::exists(FExtractFolder)) {
            Inform(qzl::formatS(qzl::resStr(kStrFolderMissing), {FExtractFolder}));
            return 0;
        }
        base = FExtractFolder;
    } else {
        base = QFileInfo(FArchiveFileName).absolutePath();
    }
    if (!LoadUnzipLibrary())
        throw ZipException(
            qzl::formatS(qzl::resStr(kStrUnableToLoad), {QLatin1Char('"') + LibraryPath() + QStringLiteral("\".")}));

    // Declared after the library has loaded, so its destructor runs on every exit below, whether a
    // return or a throw. It drops the progress view and trace file, unloads the library, clears
    // FileSpecs and ends the running state, so FileSpecs is empty after each run.
    struct Cleanup
    {
        TZip *zip;
        ~Cleanup()
        {
            zip->FProgressView.reset();
            zip->FTraceFile.reset();
            TZip::FreeLibraries();
            zip->FFileSpecs.clear();
            extracting() = false;
        }
    } cleanup{this};
    // Set only now, so the early returns and throws above never leave the flag stuck on.
    extracting() = true;

    // The library works below the base folder through descriptors; the process's current folder is
    // left alone. A base folder that could not be entered is still the I/O error it always was.
    const QByteArray baseBytes = QFile::encodeName(QDir(base).absolutePath());
    // Before the library starts, the folder is checked to exist, to be a directory and to be
    // searchable. Each failure throws std::system_error naming the folder.
    struct stat st;
    if (::stat(baseBytes.constData(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), baseBytes.toStdString());
    if (!S_ISDIR(st.st_mode))
        throw std::system_error(ENOTDIR, std::generic_category(), baseBytes.toStdString());
    if (::access(baseBytes.constData(), X_OK) != 0)
        throw std::system_error(errno, std::generic_category(), baseBytes.toStdString());

    // Example: ExtrUpdate | ExtrTest turns update on and test off, because test counts only
    // without update and freshen. With no option bits at all, overwrite is on. ExtrAskOverwrite
    // alone also leaves overwrite on, and the question is asked in the callback instead.
    const int o = FExtrOptions;
    const bool b0 = o & ExtrUpdate, b1 = o & ExtrFreshen, b2 = o & ExtrTest, b4 = o & ExtrDirNames;
    const QByteArray archive = QFile::encodeName(QFileInfo(FArchiveFileName).absoluteFilePath());
    // A trailing slash is ensured: /data/out becomes /data/out/, and /data/out/ stays as it is.
    const QByteArray folder = baseBytes.endsWith('/') ? baseBytes : baseBytes + '/';
    const QByteArray password = FPassword.toUtf8();
    // params holds only pointers, so archive, folder, password and the arrays in specBytes must
    // stay alive until exec returns. specs is built only after specBytes is complete.
    std::vector<QByteArray> specBytes;
    std::vector<const char *> specs;
    for (const QString &spec : FFileSpecs)
        specBytes.push_back(spec.toUtf8());
    for (const QByteArray &spec : specBytes)
        specs.push_back(spec.constData());

    UnzParams params{};
    params.caller = this;
    params.version = UNZ_DLL_VERSION;
    params.callback = &TZip::UnzipCallback;
    // Switches go to the library as -1 for on and 0 for off. An empty password goes as null.
    params.trace = FTrace ? -1 : 0;
    params.password = password.isEmpty() ? nullptr : password.constData();
    params.test = (b2 && !b0 && !b1) ? -1 : 0;
    params.update = b0 ? -1 : 0;
    params.freshen = (b1 && !b0) ? -1 : 0;
    params.directories = b4 ? -1 : 0;
    params.overwrite = (!b0 && !b1 && !b2) ? -1 : 0;
    params.specCount = static_cast<int32_t>(specs.size());
    params.archiveName = archive.constData();
    params.specs = specs.empty() ? nullptr : specs.data();
    params.passwordTries = UNZ_PASSWORD_TRIES;
    params.baseFolder = folder.constData();
    params.endMark = UNZ_END_MARK;

    // A trace file that cannot be opened is dropped without notice, and trace texts are then
    // discarded.
    if (FTrace) {
        auto trace = std::make_unique<QFile>(
            qzl::dataPath(QFileInfo(qzl::programFile()).completeBaseName() + QStringLiteral(".trace")));
        if (trace->open(QIODevice::WriteOnly | QIODevice::Truncate))
            FTraceFile = std::move(trace);
    }

    // Cleared so that only an exception from this run is rethrown.
    FCallbackError = nullptr;
    // The component's own factory wins over the default. With neither, no view exists and ShowView
    // does nothing. Events are pumped once so the dialog can appear before the library starts.
    if (FShowProgressDialog) {
        const TZipProgressFactory &factory = FProgressFactory ? FProgressFactory : defaultProgressFactory();
        if (factory)
            FProgressView = factory(*this);
        ShowView();
        if (FProcessMessages)
            FProcessMessages();
        else if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    const int result = library().exec(&params);
    // An exception caught in the callback is rethrown here, after the library has returned, and
    // std::exchange clears the slot first. Cleanup still runs during the unwind.
    if (FCallbackError)
        std::rethrow_exception(std::exchange(FCallbackError, nullptr));
    return result;
}

int TZip::UnzipCallback(UnzCallbackRec *rec)
{
    TZip *zip = static_cast<TZip *>(rec->caller);
    // Nothing may unwind into the library: an exception from a handler or a question stops the run and
    // is raised again by ExtractFiles once the library has returned.
    try {
        // FCancel is read before the handler and the event pump. A cancel set during this call,
        // either by an answer or by Cancel() from a pumped event, is therefore returned as -1 only
        // at the library's next callback.
        const bool cancelled = zip->FCancel;
        if (!cancelled)
            zip->HandleCallback(*rec);
        if (zip->FProcessMessages)
            zip->FProcessMessages();
        else if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        return cancelled ? -1 : 0;
    } catch (...) {
        // Only the first exception is kept; the run is already stopping when later ones arrive.
        if (!zip->FCallbackError)
            zip->FCallbackError = std::current_exception();
        zip->FCancel = true;
        return -1;
    }
}

void TZip::HandleCallback(UnzCallbackRec &rec)
{
    // strnlen is bounded by the buffer size, so an unterminated text stays inside the array.
    const QString text = QString::fromUtf8(rec.text, static_cast<int>(strnlen(rec.text, sizeof rec.text)));
    switch (rec.action) {
    // rec.arg carries the file's size here.
    case UNZ_BEGIN_FILE:
        FCurrentFileName = text;
        if (OnZEDBeginFileEvent)
            OnZEDBeginFileEvent(this, text, rec.arg, FBatchCount, FBatchTotalBytes);
        if (FProgressView)
            FProgressView->SetFileName(text);
        break;
    // Each report's rec.arg is added to FBytesDone, and the bar follows that sum.
    case UNZ_PROGRESS:
        FBytesDone += rec.arg;
        if (OnZEDProgressEvent)
            OnZEDProgressEvent(this, FCurrentFileName, rec.arg, FBatchTotalBytes);
        UpdatePosition();
        break;
    case UNZ_END_BATCH:
        if (OnZEDEndBatchEvent)
            OnZEDEndBatchEvent(this, FSkippedCount, FBatchCount, FBatchTotalBytes);
        // Full at the end, also when nothing had any bytes.
        FProgressPosition = kProgressMax;
        if (FProgressView)
            FProgressView->SetPosition(FProgressPosition);
        // The view is hidden at the end of the batch, and Cleanup later destroys it.
        HideView();
        break;
    case UNZ_TRACE:
        if (FTraceFile && !text.isEmpty())
            FTraceFile->write(text.toUtf8() + "\r\n");
        break;
    case UNZ_BATCH_COUNT:
        FBatchCount = rec.arg;
        break;
    // The byte total starts a new batch: the counters and the bar go back to 0, and the bar's
    // range is set to kProgressMax.
    case UNZ_BATCH_BYTES:
        FBatchTotalBytes = rec.arg;
        FBytesDone = 0;
        FSkippedCount = 0;
        FSkippedErrorCount = 0;
        FProgressPosition = 0;
        if (FProgressView) {
            FProgressView->SetRange(kProgressMax);
            FProgressView->SetPosition(0);
        }
        break;
    case UNZ_PASSWORD: {
        HideView();
        // The first request, with rec.arg still at UNZ_PASSWORD_TRIES, names the file. Later
        // requests say the previous password was wrong.
        const QString prompt = rec.arg == UNZ_PASSWORD_TRIES ? qzl::formatS(qzl::resStr(kStrNewPassword), {text})
                                                             : qzl::resStr(kStrPasswordInvalid);
        QString password;
        TZipAsker *asker = Asker();
        // An empty entry counts as no password.
        if (asker && asker->AskPassword(applicationTitle(), prompt, password) && !password.isEmpty()) {
            const QByteArray bytes = password.toUtf8();
            std::memset(rec.text, 0, sizeof rec.text);
            // The answer goes into the record's text buffer, which is zero-filled first and filled
            // at most one byte short, so it always ends in a zero.
            std::memcpy(rec.text, bytes.constData(), std::min<size_t>(bytes.size(), sizeof rec.text - 1));
            rec.answer = 1;
            // rec.arg counts the tries left. It goes down by one here and never below 0.
            if (rec.arg > 0)
                --rec.arg;
        } else {
            // Without a password, the user chooses between going on with the other files (Yes, the
            // default, which also applies when no asker exists) and cancelling the whole run.
            if (Ask(qzl::resStr(kStrNoPassword), false, TZipButton::Yes, TZipIcon::Question)
                == TZipButton::No)
                FCancel = true;
            rec.answer = 0;
            rec.arg = 0;
        }
        if (!FCancel)
            ShowView();
        break;
    }
    // No is the default, so with no asker a damaged file is not extracted. Cancel stops the run
    // and leaves rec.answer untouched.
    case UNZ_CRC_ERROR: {
        HideView();
        const TZipButton b = Ask(qzl::formatS(qzl::resStr(kStrCrcError), {text}), true, TZipButton::No, TZipIcon::Question);
        if (b == TZipButton::Cancel)
            FCancel = true;
        else
            rec.answer = b == TZipButton::Yes ? 1 : 0;
        if (!FCancel)
            ShowView();
        break;
    }
    case UNZ_OVERWRITE: {
        const int o = FExtrOptions;
        // Without update, freshen or ask, every existing file is overwritten. With update or
        // freshen, bit 0 of rec.answer is passed back; going by the prompt chosen below, that bit
        // marks the existing file as older.
        if (!(o & (ExtrUpdate | ExtrFreshen | ExtrAskOverwrite))) {
            rec.arg = 1;
        } else if (o & (ExtrUpdate | ExtrFreshen)) {
            rec.arg = rec.answer & 1;
        } else {
            HideView();
            // Overwriting an older file defaults to Yes. A file of the same age or newer gets the
            // error icon and defaults to No. With no asker, these defaults are the answers.
            const TZipButton b
                = (rec.answer & 1) ? Ask(qzl::formatS(qzl::resStr(kStrOlder), {text}), true, TZipButton::Yes, TZipIcon::Question)
                                   : Ask(qzl::formatS(qzl::resStr(kStrNewer), {text}), true, TZipButton::No, TZipIcon::Error);
            if (b == TZipButton::Cancel) {
                rec.arg = 0;
                FCancel = true;
            } else {
                rec.arg = b == TZipButton::Yes ? 1 : 0;
            }
            if (!FCancel)
                ShowView();
        }
        break;
    }
    case UNZ_SKIPPED:
        ++FSkippedCount;
        // Every skip counts in FSkippedCount, and skip reasons 4 to 9 also count as errors.
        if (rec.arg >= 4 && rec.arg <= 9)
            ++FSkippedErrorCount;
        break;
    default:
        break;
    }
}

// Example: 1500 of 3000 bytes gives 0.5 * 65535 = 32767.5, which rounds to 32768 under the default
// ties-to-even mode. The min keeps a byte count above the announced total from going past 65535.
void TZip::UpdatePosition()
{
    // A batch of 0 bytes stays at 0 until the end.
    if (FBatchTotalBytes <= 0)
        FProgressPosition = 0;
    else
        FProgressPosition = static_cast<int>(std::nearbyint(
            std::min(1.0, static_cast<double>(FBytesDone) / static_cast<double>(FBatchTotalBytes))
            * kProgressMax));
    if (FProgressView)
        FProgressView->SetPosition(FProgressPosition);
}

// The component's asker overrides the process default. When both are null, nothing is asked of the
// user.
TZipAsker *TZip::Asker() const
{
    return FAsker ? FAsker : defaultAsker();
}

// With no asker, the text only goes to the debug log.
void TZip::Inform(const QString &text)
{
    if (TZipAsker *asker = Asker())
        asker->Inform(applicationTitle(), text);
    else
        qzl::debugLog(text);
}

// With no asker, the question is logged and the default button is the answer, so a run without a
// user follows the default given at each call.
TZipButton TZip::Ask(const QString &text, bool withCancel, TZipButton defaultButton, TZipIcon icon)
{
    if (TZipAsker *asker = Asker())
        return asker->Ask(applicationTitle(), text, withCancel, defaultButton, icon);
    qzl::debugLog(text);
    return defaultButton;
}

// Both view calls do nothing when no view was made.
void TZip::ShowView()
{
    if (FProgressView)
        FProgressView->ShowView();
}

void TZip::HideView()
{
    if (FProgressView)
        FProgressView->HideView();
}

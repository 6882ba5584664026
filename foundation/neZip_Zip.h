#pragma once
// TZip: opens a zip archive, reads its central directory itself and extracts it through the unzip
// library libUnzDll.so, loaded from the program folder (or the library folder when one is set) for
// each extraction and unloaded after it.
//
// Questions (password, CRC error, overwrite) go through an asker and the progress dialog through a
// view factory; both are injected, with process-wide defaults that the widget library installs
// (installZipDialogs() in foundation/widgets/neZipDialogs.h). While the library runs, its callback
// pumps events through an injected function, so one extraction at a time is allowed in the process.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QIODevice;
struct UnzCallbackRec;

namespace qzl {
// Registers the zip component's texts (ids 2800-2999), the progress form's included. Call once at
// start-up.
void registerZipStrings();
// The progress form's texts.
inline constexpr int kZipTextWorking = 2814;
inline constexpr int kZipTextCancel = 2815;
}  // namespace qzl

// The exception of the zip component (message only).
class ZipException : public std::exception
{
public:
    explicit ZipException(const QString &Message);
    const char *what() const noexcept override { return FWhat.c_str(); }
    QString Message() const { return FMessage; }

private:
    QString FMessage;
    std::string FWhat;
};

// The end-of-central-directory record as read (22 bytes), with the totals of a zip64 record
// when the archive has one.
struct TEOCHInfo
{
    uint32_t HeaderSig = 0;
    uint16_t ThisDiskNo = 0;
    uint16_t CentralDiskNo = 0;
    uint16_t CentralEntries = 0;
    uint16_t TotalEntries = 0;
    uint32_t CentralSize = 0;
    uint32_t CentralOffset = 0;
    uint16_t ZipCommentLen = 0;
    // From the zip64 record when present, else the fields above.
    uint64_t TotalEntries64 = 0;
    uint64_t CentralSize64 = 0;
    uint64_t CentralOffset64 = 0;
};

// The 46-byte central file header as read.
struct TZipCentralHeader
{
    uint32_t HeaderSig = 0;
    uint16_t MadeByVersion = 0;
    uint16_t VersionNeeded = 0;
    uint16_t Flag = 0;
    uint16_t ComprMethod = 0;
    uint16_t ModifTime = 0;
    uint16_t ModifDate = 0;
    uint32_t CRC32 = 0;
    uint32_t ComprSize = 0;
    uint32_t UnComprSize = 0;
    uint16_t FileNameLen = 0;
    uint16_t ExtraLen = 0;
    uint16_t FileComLen = 0;
    uint16_t DiskStart = 0;
    uint16_t IntFileAtt = 0;
    uint32_t ExtFileAtt = 0;
    uint32_t RelOffLocal = 0;
};

// One central-directory entry.
struct TFileInfo
{
    TZipCentralHeader Header;
    bool Encrypted = false;  // bit 0 of the general-purpose flags
    QString FileName;        // every "/" replaced by "\"
    QByteArray ExtraField;
    QString FileComment;
    // The sizes, from the zip64 extra field when the header's are 0xFFFFFFFF.
    int64_t UncompressedSize() const;
    int64_t CompressedSize() const;
};

// The extract options (TZip::ExtrOptions); 1 (ExtrUpdate) after construction.
enum TZipExtrOption : int {
    ExtrUpdate = 1 << 0,        // existing files are overwritten when older than the zipped ones
    ExtrFreshen = 1 << 1,       // only files that exist already are extracted, when older
    ExtrTest = 1 << 2,          // (alone) the entries are checked, nothing is written
    ExtrAskOverwrite = 1 << 3,  // (alone) the user is asked before each file is overwritten
    ExtrDirNames = 1 << 4,      // entries keep their folders; without it all go into the base folder
};

enum class TZipButton { Ok, Yes, No, Cancel };
enum class TZipIcon { Information, Question, Error };

// Asks the user. The program's asker shows message boxes; tests script the answers.
class TZipAsker
{
public:
    virtual ~TZipAsker() = default;
    // An information box with OK.
    virtual void Inform(const QString &caption, const QString &text) = 0;
    // Yes/No, or Yes/No/Cancel; returns the button chosen.
    virtual TZipButton Ask(const QString &caption, const QString &text, bool withCancel,
                           TZipButton defaultButton, TZipIcon icon)
        = 0;
    // An input box; false when none was entered (or the box was cancelled).
    virtual bool AskPassword(const QString &caption, const QString &prompt, QString &password) = 0;
};

// The progress dialog as the component drives it.
class TZipProgressView
{
public:
    virtual ~TZipProgressView() = default;
    virtual void ShowView() = 0;
    virtual void HideView() = 0;
    virtual void SetFileName(const QString &name) = 0;
    virtual void SetRange(int maximum) = 0;
    virtual void SetPosition(int position) = 0;
};

class TZip;
using TZipProgressFactory = std::function<std::unique_ptr<TZipProgressView>(TZip &zip)>;

class TZip : public QObject
{
    Q_OBJECT
public:
    static constexpr uint32_t kEndOfCentralSig = 0x06054B50;
    static constexpr uint32_t kCentralFileSig = 0x02014B50;
    static constexpr int kProgressMax = 65535;

    explicit TZip(QObject *owner = nullptr);
    ~TZip() override;

    // Event types.
    using TZEDBeginFileEvent = std::function<void(QObject *Sender, const QString &Filename, int64_t FileSize,
                                                  int64_t BatchCount, int64_t TotalBytesInBatch)>;
    using TProgressEvent = std::function<void(QObject *Sender, const QString &Filename, int64_t BytesDone,
                                              int64_t TotalBytes)>;
    using TZEDEndBatchEvent = std::function<void(QObject *Sender, int64_t SkippedCount, int64_t BatchCount,
                                                 int64_t TotalBytesInBatch)>;
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    TZEDBeginFileEvent OnZEDBeginFileEvent;
    TProgressEvent OnZEDProgressEvent;
    TZEDEndBatchEvent OnZEDEndBatchEvent;
    TProgressEvent OnMergeProgress;  // never fired
    TProgressEvent OnSpanProgress;   // never fired
    TNotifyEvent OnContentsChanged;

    // Opens an archive (creating the 22-byte empty archive when the file does not exist) and reads
    // its directory. Clears the password.
    void OpenArchive(const QString &FileName);
    // Extracts the selected entries (all when FileSpecs is empty) into ExtractFolder, or into the
    // archive's folder when that is empty. Returns the library's result, 0 when it did not run.
    int ExtractFiles();

    bool LoadUnzipLibrary();
    static void FreeLibraries();
    void ReadDirectory();
    // Position of the end-of-central-directory record, or -1.
    static int64_t FindEndOfCentralDirectory(QIODevice &Stream);
    // The routine the library calls back.
    static int UnzipCallback(UnzCallbackRec *rec);

    // The archive.
    QString ArchiveFileName() const { return FArchiveFileName; }
    const std::vector<TFileInfo> &Directory() const { return FDirectory; }
    const TEOCHInfo &EndRecord() const { return FEndRecord; }
    QString ZipComment() const { return FZipComment; }
    int64_t EndRecordPosition() const { return FEndRecordPosition; }
    bool OemNames() const { return FOemNames; }

    // Extraction settings.
    QString Password() const { return FPassword; }
    void SetPassword(const QString &value) { FPassword = value; }
    QString LibraryFolder() const { return FLibraryFolder; }
    void SetLibraryFolder(const QString &value) { FLibraryFolder = value; }
    QString ExtractFolder() const { return FExtractFolder; }
    void SetExtractFolder(const QString &value) { FExtractFolder = value; }
    int ExtrOptions() const { return FExtrOptions; }
    void SetExtrOptions(int value) { FExtrOptions = value; }
    QStringList FileSpecs() const { return FFileSpecs; }
    void SetFileSpecs(const QStringList &value) { FFileSpecs = value; }
    bool ShowProgressDialog() const { return FShowProgressDialog; }
    void SetShowProgressDialog(bool value) { FShowProgressDialog = value; }
    // When on, the library's trace texts go to "<program>.trace" in the data folder.
    bool Trace() const { return FTrace; }
    void SetTrace(bool value) { FTrace = value; }

    // Stops the running extraction at the library's next callback.
    void Cancel() { FCancel = true; }
    bool Cancelled() const { return FCancel; }

    // Progress state filled by the callback.
    QString CurrentFileName() const { return FCurrentFileName; }
    int64_t BatchCount() const { return FBatchCount; }
    int64_t BatchTotalBytes() const { return FBatchTotalBytes; }
    int64_t BytesDone() const { return FBytesDone; }
    int64_t SkippedCount() const { return FSkippedCount; }
    int64_t SkippedErrorCount() const { return FSkippedErrorCount; }
    // The progress bar's position (0 to 65535).
    int ProgressPosition() const { return FProgressPosition; }

    // Injection points; a null asker or factory means the process-wide default.
    void SetAsker(TZipAsker *asker) { FAsker = asker; }
    void SetProgressFactory(TZipProgressFactory factory) { FProgressFactory = std::move(factory); }
    // Called after every library callback; by default QCoreApplication::processEvents().
    void SetProcessMessages(std::function<void()> pump) { FProcessMessages = std::move(pump); }
    static void SetDefaultAsker(TZipAsker *asker);
    static void SetDefaultProgressFactory(TZipProgressFactory factory);

    // The path of the library this component loads.
    QString LibraryPath() const;

private:
    void HandleCallback(UnzCallbackRec &rec);
    TZipAsker *Asker() const;
    void Inform(const QString &text);
    TZipButton Ask(const QString &text, bool withCancel, TZipButton defaultButton, TZipIcon icon);
    void ShowView();
    void HideView();
    void UpdatePosition();

    QString FArchiveFileName;
    QString FPassword;
    QString FLibraryFolder;
    std::vector<TFileInfo> FDirectory;
    TEOCHInfo FEndRecord;
    QString FZipComment;
    int64_t FEndRecordPosition = -1;
    bool FOemNames = false;
    bool FCancel = false;
    bool FShowProgressDialog = true;
    bool FTrace = false;
    QString FExtractFolder;
    int FExtrOptions = ExtrUpdate;
    QStringList FFileSpecs;

    QString FCurrentFileName;
    int64_t FBatchCount = 0;
    int64_t FBatchTotalBytes = 0;
    int64_t FBytesDone = 0;
    int64_t FSkippedCount = 0;
    int64_t FSkippedErrorCount = 0;
    int FProgressPosition = 0;

    TZipAsker *FAsker = nullptr;
    TZipProgressFactory FProgressFactory;
    std::function<void()> FProcessMessages;
    std::unique_ptr<TZipProgressView> FProgressView;
    std::unique_ptr<QIODevice> FTraceFile;
    std::exception_ptr FCallbackError;
};

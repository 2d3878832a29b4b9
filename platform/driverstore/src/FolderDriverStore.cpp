/*
 * Keeps a driver store as plain files below one root folder: stored INFs with their package
 * records, a repository of package files, udev access rules, device files, and profile files for
 * registry values and network components. An install checks the INF, copies its package into the
 * repository, gives the INF a free oem name and then writes the record and the rules. Updating
 * devices copies the package's .sys files before a device file names the driver. The factory at
 * the end checks the root before it builds a store.
 */
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "RootFiles.h"
#include "StoreJournal.h"
#include "driverstore/DriverStore.h"
#include "driverstore/InfReader.h"
#include "os/FileUtil.h"
#include "os/ProfileString.h"

namespace ZvDriverStore {

namespace {

// Device files past this count, in name order, are left out of EnumerateDevices; a lookup by
// instance id is not cut this way.
constexpr size_t MAX_DEVICES = 4096;
// 64 MiB, or 67108864 bytes, for a single file; a larger one makes the copy fail instead of being
// cut.
constexpr size_t MAX_PACKAGE_FILE = 64u << 20;
// Counts the terminator, as GetStringField does: a text of 259 characters fits, one of 260 does
// not. Instance ids and component ids keep the same bound.
constexpr size_t ID_BUFFER = 260;
const char* const DEVICE_SECTION = "Device";
// Members of this group may open the cameras; nobody else can.
const char* const CAMERA_GROUP = "video";
const char* const RULE_PREFIX = "70-zorvin-";

std::string Lower(std::string text) {
    // tolower needs a value in the range of unsigned char; a UTF-8 byte above 0x7F would be
    // negative where plain char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path without a slash gives ".", so that the result joined with "/" and a name still leads to a
// file beside it.
std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The buffer leaves room for 1023 characters and the terminator, which also bounds the hardware id
// list that a device file can give.
std::string Profile(const std::string& file, const char* section, const char* key) {
    char buffer[1024];
    ZvOS::GetPrivateProfileStringA(section, key, "", buffer, sizeof(buffer), file.c_str());
    return buffer;
}

// Trims blanks and tabs around each item and drops an item that has nothing else: "a, ,b " gives
// "a" and "b".
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t first = item.find_first_not_of(" \t");
        if (first != std::string::npos)
            items.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return items;
}

// Two texts can share a 32-bit value, so it serves to name a folder; whether an INF is already
// stored is decided by comparing the bytes in __FindStored. The result has eight digits, leading
// zeros kept.
std::string ContentHash(const std::string& bytes) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof(text), "%08" PRIx32, hash);
    return text;
}

// The repository folder of a package: the INF's name and the hash of its text.
std::string PackageFolderName(const std::string& infPath, const std::string& bytes) {
    // My_Cam.inf gives "my_cam.inf_" and eight hex digits. The INF's name may hold underscores
    // itself, so the last one is where __BelongsTo takes the two parts apart.
    return Lower(FileName(infPath)) + "_" + ContentHash(bytes);
}

bool IsHex4(const std::string& text, size_t at) {
    if (at + 4 > text.size())
        return false;
    for (size_t i = at; i < at + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// "usb\vid_XXXX&pid_YYYY" exactly, four hex digits each: vendor and product in lower case.
bool ParseUsbId(const std::string& id, std::string& vendor, std::string& product) {
    const std::string lower = Lower(id);
    // The length is 8 for the prefix, 4 digits, 5 for "&pid_" and 4 digits, 21 in all. An id with
    // a tail such as "&rev_0100" is longer and is refused. As nothing but hex digits gets through,
    // the id cannot end the quoted value in the rule.
    if (lower.size() != 21 || lower.compare(0, 8, "usb\\vid_") != 0 || !IsHex4(lower, 8) ||
        lower.compare(12, 5, "&pid_") != 0 || !IsHex4(lower, 17))
        return false;
    vendor = lower.substr(8, 4);
    product = lower.substr(17, 4);
    return true;
}

bool IsHex2(const std::string& text, size_t at) {
    return at + 2 <= text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) &&
           std::isxdigit(static_cast<unsigned char>(text[at + 1]));
}

// "usb\class_XX&subclass_YY", optionally with "&prot_ZZ": the pattern that udev's list of a
// device's interfaces (ID_USB_INTERFACES, ":" then class, subclass and protocol of each
// interface in two hex digits each, then ":") holds when one of its interfaces is of that kind.
bool ParseUsbClassId(const std::string& id, std::string& pattern) {
    const std::string lower = Lower(id);
    // Both prefixes are 10 characters and each number is 2, so an id without a protocol is 24
    // long; "&prot_" and its digits make it 32. Other lengths are refused.
    if (lower.size() < 24 || lower.compare(0, 10, "usb\\class_") != 0 || !IsHex2(lower, 10) ||
        lower.compare(12, 10, "&subclass_") != 0 || !IsHex2(lower, 22))
        return false;
    std::string protocol = "??";
    if (lower.size() == 32 && lower.compare(24, 6, "&prot_") == 0 && IsHex2(lower, 30))
        protocol = lower.substr(30, 2);
    else if (lower.size() != 24)
        return false;
    pattern = "*:" + lower.substr(10, 2) + lower.substr(22, 2) + protocol + ":*";
    return true;
}

// The access rule for one hardware or compatible id of the INF; empty for other ids.
std::string UdevRule(const std::string& id) {
    std::string vendor, product, interfaces;
    std::string match;
    if (ParseUsbId(id, vendor, product))
        match = "ATTR{idVendor}==\"" + vendor + "\", ATTR{idProduct}==\"" + product + "\"";
    else if (ParseUsbClassId(id, interfaces))
        match = "ENV{DEVTYPE}==\"usb_device\", ENV{ID_USB_INTERFACES}==\"" + interfaces + "\"";
    else
        return std::string();
    return "SUBSYSTEM==\"usb\", " + match + ", GROUP=\"" + CAMERA_GROUP + "\", MODE=\"0660\"\n";
}

// Access rules for the USB hardware and compatible ids of every models section the INF's
// [Manufacturer] names.
std::string UdevRules(const CInfReader& inf) {
    // Several models lines may carry the same id. The set writes its rule once and in sorted
    // order, so the same INF gives the same text whatever the order of its lines.
    std::set<std::string> rules;
    // Null when the section is missing or has no line; the loop is then skipped and the rule file
    // gets its heading line alone.
    const std::vector<INF_LINE>* manufacturers = inf.FindSection("Manufacturer");
    for (size_t m = 0; manufacturers && m < manufacturers->size(); ++m) {
        const INF_LINE& maker = (*manufacturers)[m];
        std::string models;
        if (!inf.GetStringField(maker, 1, ID_BUFFER, models))
            continue;
        std::vector<std::string> sections{models};
        std::string decoration;
        // Field 1 is the models section and the later ones are its decorations: "Maker = Cam,
        // NTamd64, NTx86" looks in Cam, Cam.NTamd64 and Cam.NTx86. The first field that is missing
        // or too long ends the list.
        for (size_t f = 2; inf.GetStringField(maker, f, ID_BUFFER, decoration); ++f)
            sections.push_back(models + "." + decoration);
        for (const std::string& name : sections) {
            const std::vector<INF_LINE>* lines = inf.FindSection(name);
            for (size_t l = 0; lines && l < lines->size(); ++l) {
                std::string id;
                // Field 1 of a models line names the install section, so the ids begin at field 2:
                // the hardware id, then the compatible ids.
                for (size_t f = 2; inf.GetStringField((*lines)[l], f, ID_BUFFER, id); ++f) {
                    const std::string rule = UdevRule(id);
                    if (!rule.empty())
                        rules.insert(rule);
                }
            }
        }
    }
    std::string text = "# Generated by the driver installer; removed with its driver package.\n";
    for (const std::string& rule : rules)
        text += rule;
    return text;
}

// The plain file names that the INF's [SourceDisksFiles*] sections list; false when one
// is not a plain name.
// The package's file names; false with the entry that names no plain file in refused.
bool PackageFiles(const CInfReader& inf, std::vector<std::string>& names, std::string& refused) {
    for (const std::string& section : inf.SectionNames()) {
        const std::vector<INF_LINE>* lines = inf.FindSection(section);
        // The prefix is 16 characters long, so decorated sections such as "sourcedisksfiles.amd64"
        // are taken as well. The comparison depends on section names being kept in lower case, as
        // the reader does.
        if (section.compare(0, 16, "sourcedisksfiles") != 0 || !lines)
            continue;  // another section, or one without lines
        for (const INF_LINE& line : *lines) {
            std::string name;
            // A line "cam.sys = 1" names its file by the key, which is field 0; a line without a
            // key names it by field 1. The name must be plain because it is later joined to the
            // INF's folder and to the repository folder.
            if (!inf.GetStringField(line, line.hasKey ? 0 : 1, ID_BUFFER, name) || !IsPlainName(name)) {
                refused = name;
                return false;
            }
            // A name listed in two sections is kept twice; __CopyPackage passes over the second
            // copy.
            names.push_back(name);
        }
    }
    return true;
}

// A lock between processes, made of an flock on a lock file whose text describes the holder to
// those who wait for it. Acquire gives S_OK with the lock held, S_FALSE with the holder's text
// when it was not obtained, or an error when the file cannot be used.
class CFileLock : public INetCfgLock {
public:
    CFileLock(const CRootFiles& files, const std::string& path) : m_files(files), m_path(path) {}
    ~CFileLock() override { Release(); }

    HRESULT Acquire(DWORD timeoutMs, const std::string& description, std::string& holder) override {
        // An flock belongs to one opening of the file, so a second Acquire on this object would
        // otherwise wait for its own first hold.
        Release();
        if (!m_files.MakeFolders(Folder(m_path)) || !m_files.IsInside(m_path))
            return HResultFromWin32(LastWriteError());
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Milliseconds on the monotonic clock, which setting the system time does not move. The
        // deadline is tested after an attempt has failed, so a timeout of 0 still makes one try.
        const int64_t deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + timeoutMs;
        // Each turn opens the file anew and closes it before the 50 ms pause, so that a lock file
        // replaced during the wait is noticed.
        for (;;) {
            m_fd = m_files.OpenLockFile(m_path);
            if (m_fd < 0)
                return HResultFromWin32(LastWriteError());
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                // A lock on a file that is no longer at the path would keep out nobody who opens
                // the path from now on, so the hold counts only after this check.
                if (CRootFiles::IsLockFileAt(m_fd, m_path))
                    break;
                ::close(m_fd);  // put aside for a new file meanwhile: that one is the lock
                continue;
            }
            // Kept at once, because the clock call below may change errno.
            const int error = errno;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // An flock error other than "held by another" ends the wait without regard to the
            // deadline and also gives S_FALSE. The holder's text has to be read before the
            // descriptor is closed.
            if (error != EWOULDBLOCK || now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= deadline) {
                holder = __Holder();
                ::close(m_fd);
                m_fd = -1;
                return S_FALSE;
            }
            ::close(m_fd);
            m_fd = -1;
            const struct timespec pause {0, 50 * 1000000};
            ::nanosleep(&pause, nullptr);
        }
        // Cutting the file first leaves no tail of a longer, earlier description. When the text
        // cannot be written the lock is given up again, so S_OK means that both the lock and its
        // description are in place.
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, description.data(), description.size(), 0) != static_cast<ssize_t>(description.size())) {
            // Taken before Release, whose own file calls could change the error.
            const HRESULT result = HResultFromWin32(LastWriteError());
            Release();
            return result;
        }
        return S_OK;
    }

    void Release() override {
        if (m_fd < 0)
            return;
        // The description is cleared while the lock is still held; after the unlock the text could
        // already be the next holder's.
        if (::ftruncate(m_fd, 0) != 0) {
            // the next holder overwrites the description anyway
        }
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string __Holder() const {
        char text[260] = {};
        // Read without holding the lock, so the text can be empty while the holder has yet to
        // write it. At most 259 bytes are taken.
        const ssize_t got = ::pread(m_fd, text, sizeof(text) - 1, 0);
        return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
    }

    // A reference to the store's member: a lock handed out by NetCfgLock must be destroyed before
    // its store.
    const CRootFiles& m_files;
    std::string m_path;
    // Between calls it is -1 unless the lock is held; Release depends on that to do nothing the
    // second time.
    int m_fd = -1;
};

// Devices, packages and components are read from their files on each call, so changes made by
// other processes are seen. Beyond the journal, the object remembers notes about the last failure
// (refused, unwritten or damaged file), which a caller should fetch before the next call replaces
// them.
class CFolderDriverStore : public IDriverStore {
public:
    // The journal is built from m_files, so m_files must stay declared above it: members are built
    // in the order of their declaration, not of this list.
    explicit CFolderDriverStore(const std::string& root) : m_files(root), m_journal(m_files) {}

    std::string RootFolder() const override { return m_files.Root(); }
    // A pattern with a star that covers the rule files of all packages, not the path of one file.
    std::string RuleFiles() const override { return __RuleFolder() + "/" + RULE_PREFIX + "*.rules"; }
    std::string WindowsFolder() const override { return m_files.Path("windows"); }

    // Gives the first place in list order that cannot be written, or an empty text when there is
    // none. For the registry and component files it is their folder that is tested.
    std::string FindUnwritablePlace() const override {
        const std::string places[] = {m_files.Root(),
                                      __InfFolder(),
                                      m_files.Path("windows/System32/DriverStore/FileRepository"),
                                      m_files.Path("windows/System32/drivers"),
                                      __RuleFolder(),
                                      __DeviceFolder(),
                                      Folder(__RegistryPath()),
                                      Folder(__ComponentsPath())};
        for (const std::string& place : places) {
            if (!m_files.CanWriteIn(place))
                return place;
        }
        return std::string();
    }

    DWORD BeginChanges() override { return m_journal.Begin(); }
    DWORD KeepChanges() override { return m_journal.Keep(); }
    DWORD UndoChanges(std::vector<UNDO_LEFT>& left) override { return m_journal.Undo(left); }
    bool HasUnfinishedChanges() const override { return m_journal.IsLeftOver(); }

    // Tests the INF, its file list and its own name before anything is written. An INF whose bytes
    // are already stored keeps its oem name and is repaired where needed. Otherwise the package is
    // copied first and the INF gets its name after that, so a failed copy leaves no INF behind
    // that points to it; the record and the rules come last.
    DWORD CopyOemInf(const std::string& infPath, DWORD copyStyle, std::string& destinationPath,
                     std::string& oemName) override {
        // A refusal of an earlier call must not be reported for this one.
        m_refusal = REFUSAL();
        std::string bytes;
        CInfReader inf;
        if (!ReadSmallFile(infPath, CInfReader::MAX_FILE_SIZE, bytes))
            return __Refuse(infPath, SmallFileRefusal(errno), ZvOS::ERROR_FILE_NOT_FOUND);
        std::vector<std::string> files;
        std::string entry;
        if (!inf.Parse(bytes))
            return __Refuse(infPath, "no INF text", ZvOS::ERROR_INVALID_PARAMETER);
        if (!PackageFiles(inf, files, entry))
            return __Refuse(infPath, "[SourceDisksFiles] entry '" + entry + "' names no file beside the INF",
                            ZvOS::ERROR_INVALID_PARAMETER);
        if (!IsPlainName(FileName(infPath)))
            return __Refuse(infPath, "not a plain file name", ZvOS::ERROR_INVALID_PARAMETER);
        if (!m_files.MakeFolders(__InfFolder()))
            return LastWriteError();
        if (__FindStored(bytes, destinationPath, oemName)) {
            const DWORD repaired = __RepairPackage(infPath, bytes, files, inf, oemName);
            if (repaired != 0)
                return repaired;
            // __FindStored has filled both output values, so the caller learns the stored name
            // with ERROR_FILE_EXISTS too.
            return copyStyle & SP_COPY_NOOVERWRITE ? ZvOS::ERROR_FILE_EXISTS : 0;
        }

        const std::string package = PackageFolderName(infPath, bytes);
        const DWORD copied = __CopyPackage(infPath, bytes, files, package);
        if (copied != 0)
            return copied;
        // With oem0.inf and oem1.inf taken, the INF becomes oem2.inf. lstat does not follow links,
        // so a name held by a dangling link counts as taken. A name that is free but cannot be
        // created ends the search.
        for (unsigned n = 0; n < 100000; ++n) {
            const std::string name = "oem" + std::to_string(n) + ".inf";
            const std::string path = __InfFolder() + "/" + name;
            struct stat taken {};
            if (::lstat(path.c_str(), &taken) == 0)
                continue;
            if (!m_files.CreateExclusive(path, bytes))
                break;
            if (!__WritePnf(name, package) || !__WriteRules(package, inf)) {
                // The removal below makes file calls of its own, so the cause is read first.
                const DWORD error = LastWriteError();
                // Takes back the INF, its record, its rules and its repository folder, since the
                // INF already exists under its oem name at this point.
                __RemovePackage(name, package);
                return error;
            }
            destinationPath = path;
            oemName = name;
            return 0;
        }
        // Kept before the copied package is removed, so the caller gets the reason why the INF was
        // not created.
        const DWORD error = LastWriteError();
        m_files.RemoveFolderAndFiles(__RepositoryPath(package));
        return error;
    }

    bool LastCopyRefusal(std::string& file, std::string& why) const override {
        file = m_refusal.file;
        why = m_refusal.why;
        return !file.empty();
    }

    std::string LastUnwrittenFile() const override { return m_unwritten; }

    DWORD UninstallOemInf(const std::string& oemName, DWORD flags) override {
        const std::string name = Lower(oemName);
        // The name has to be plain and start with "oem", so another INF in the same folder is not
        // removed by this call.
        if (!IsPlainName(name) || name.compare(0, 3, "oem") != 0 || !m_files.IsInside(__InfFolder() + "/" + name) ||
            ::access((__InfFolder() + "/" + name).c_str(), F_OK) != 0)
            return ERROR_NOT_AN_INSTALLED_OEM_INF;
        // A device that names this driver blocks the removal even when it is not present;
        // SUOI_FORCEDELETE skips the whole test.
        if (!(flags & SUOI_FORCEDELETE)) {
            for (const DEVICE_RECORD& device : EnumerateDevices()) {
                if (SameText(device.driver, name))
                    return ERROR_INF_IN_USE_BY_DEVICES;
            }
        }
        // The record must be read now, as it goes with the package. When it holds no plain folder
        // name, the empty text makes __RemovePackage leave repository and rules alone and remove
        // the record and the INF.
        const std::string package = Profile(__PnfPath(name), "Package", "Folder");
        return __RemovePackage(name, IsPlainName(package) ? package : std::string()) ? 0 : ZvOS::ERROR_ACCESS_DENIED;
    }

    DWORD DeletePackage(const std::string& packageFolder) override {
        const std::string package = FileName(packageFolder);
        // The path must be exactly what __RepositoryPath makes of its last part; a folder
        // elsewhere, or the same one written differently, is refused before anything is deleted.
        if (!IsPlainName(package) || packageFolder != __RepositoryPath(package))
            return ZvOS::ERROR_INVALID_PARAMETER;
        // In the steps below the removal stands left of "&& removed", so each one is still tried
        // after an earlier one has failed, and a single failure decides the result.
        bool removed = true;
        for (const std::string& stored : FindFiles(__InfFolder(), "oem*.inf")) {
            if (__BelongsTo(stored, package))
                removed = __RemovePackage(stored, package) && removed;
        }
        // Needed for a package that no stored INF belongs to. Rules or a folder that are already
        // gone count as removed.
        removed = __RemoveRules(package) && removed;
        struct stat info {};
        if (::lstat(packageFolder.c_str(), &info) == 0)
            removed = m_files.RemoveFolderAndFiles(packageFolder) && removed;
        return removed ? 0 : ZvOS::ERROR_ACCESS_DENIED;
    }

    std::vector<DEVICE_RECORD> EnumerateDevices() override {
        std::vector<DEVICE_RECORD> devices;
        // The names come sorted, so a cut at MAX_DEVICES keeps the same first files each time.
        // Files that hold no valid device are left out without an error.
        std::vector<std::string> names = FindFiles(__DeviceFolder(), "*.ini");
        if (names.size() > MAX_DEVICES)
            names.resize(MAX_DEVICES);
        for (const std::string& name : names) {
            DEVICE_RECORD device;
            if (__ReadDevice(__DeviceFolder() + "/" + name, device))
                devices.push_back(device);
        }
        return devices;
    }

    DWORD GetDevNodeStatus(const std::string& instanceId) override {
        DEVICE_RECORD device;
        // The search fills the record, so it has to stand before the test of device.present. A
        // known device that is not present gets the same answer as an unknown one.
        return !__FindDevice(instanceId, device).empty() && device.present ? CR_SUCCESS : CR_NO_SUCH_DEVINST;
    }

    DWORD SetConfigFlags(const std::string& instanceId, DWORD flags) override {
        DEVICE_RECORD device;
        const std::string file = __FindDevice(instanceId, device);
        if (file.empty())
            return ERROR_NO_SUCH_DEVINST;
        char text[16];
        // __ReadDevice reads this back with base 0, which needs the "0x": flags of 32 are written
        // as 0x20 and read as 32 again.
        std::snprintf(text, sizeof(text), "0x%" PRIx32, flags);
        return ZvOS::WritePrivateProfileStringA(DEVICE_SECTION, "ConfigFlags", text, file.c_str())
                   ? 0
                   : LastWriteError();
    }

    DWORD SetDeviceDriver(const std::string& instanceId, const std::string& oemName) override {
        DEVICE_RECORD device;
        const std::string file = __FindDevice(instanceId, device);
        if (file.empty())
            return ERROR_NO_SUCH_DEVINST;
        const char* value = oemName.empty() ? nullptr : oemName.c_str();  // none: the value goes
        return ZvOS::WritePrivateProfileStringA(DEVICE_SECTION, "Driver", value, file.c_str())
                   ? 0
                   : LastWriteError();
    }

    DWORD UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& oemInfPath,
                                            bool& rebootRequired) override {
        rebootRequired = false;
        m_unwritten.clear();
        const std::string name = Lower(FileName(oemInfPath));
        const std::string package = Profile(__PnfPath(name), "Package", "Folder");
        // The folder is compared as text, so the path must have the form that CopyOemInf returns.
        // The record must also name a package, since that is where the .sys files come from.
        if (Folder(oemInfPath) != __InfFolder() || !IsPlainName(name) || !IsPlainName(package))
            return ZvOS::ERROR_FILE_NOT_FOUND;
        // Each present device that holds the id is updated, in the order of the file names. The
        // first failure ends the call and leaves the devices before it changed. Without a matching
        // device the result is ERROR_NO_SUCH_DEVINST.
        bool updated = false;
        for (const std::string& file : FindFiles(__DeviceFolder(), "*.ini")) {
            DEVICE_RECORD device;
            const std::string path = __DeviceFolder() + "/" + file;
            if (!__ReadDevice(path, device) || !device.present || !__HoldsId(device, hardwareId))
                continue;
            // The files first: a device is never left naming a driver whose files are missing.
            if (!__InstallSysFiles(package))
                return LastWriteError();
            // Only this failure sets m_unwritten; when the .sys files could not be copied it stays
            // empty.
            if (!ZvOS::WritePrivateProfileStringA(DEVICE_SECTION, "Driver", name.c_str(), path.c_str())) {
                const DWORD error = LastWriteError();
                m_unwritten = path;
                return error;
            }
            updated = true;
        }
        return updated ? 0 : ERROR_NO_SUCH_DEVINST;
    }

    DWORD RemoveDevice(const std::string& instanceId, bool& rebootRequired) override {
        DEVICE_RECORD device;
        const std::string file = __FindDevice(instanceId, device);
        if (file.empty())
            return ERROR_NO_SUCH_DEVINST;
        if (!m_files.Delete(file))
            return ZvOS::ERROR_ACCESS_DENIED;
        // Comes from the record read before the file was deleted, and is set on success alone.
        rebootRequired = device.needsRebootOnRemoval;
        return 0;
    }

    DWORD ReenumerateDevices() override {
        // The tree is read again on every call; there is nothing to refresh.
        return 0;
    }

    DWORD ReadDword(const std::string& keyPath, const std::string& name, DWORD& value) override {
        if (const DWORD damaged = __CheckStoreFile(__RegistryPath()))
            return damaged;
        char text[32];
        // The default text is a single control character, which marks a missing key. An empty
        // value has length 0 and counts as not found as well.
        if (!m_files.IsInside(__RegistryPath()) ||
            ZvOS::GetPrivateProfileStringA(keyPath.c_str(), name.c_str(), "\x01", text, sizeof(text),
                                           __RegistryPath().c_str()) == 0 ||
            text[0] == '\x01')
            return ZvOS::ERROR_FILE_NOT_FOUND;
        char* end = nullptr;
        // Base 0 takes decimal, hex and octal: "16", "0x10" and "020" all give 16. Reading 64 bits
        // lets a number above 0xFFFFFFFF be refused instead of cut, and text after the number is
        // refused too.
        const unsigned long long number = std::strtoull(text, &end, 0);
        if (end == text || *end || number > 0xFFFFFFFFull)
            return ZvOS::ERROR_INVALID_PARAMETER;
        value = static_cast<DWORD>(number);
        return 0;
    }

    DWORD WriteDword(const std::string& keyPath, const std::string& name, DWORD value) override {
        if (const DWORD damaged = __CheckStoreFile(__RegistryPath()))
            return damaged;
        // A missing registry file passes the check above, so the first write has to make its
        // folder.
        if (!m_files.MakeFolders(Folder(__RegistryPath())) || !m_files.IsInside(__RegistryPath()))
            return LastWriteError();
        return ZvOS::WritePrivateProfileStringA(keyPath.c_str(), name.c_str(), std::to_string(value).c_str(),
                                                __RegistryPath().c_str())
                   ? 0
                   : LastWriteError();
    }

    DWORD DeleteValue(const std::string& keyPath, const std::string& name) override {
        if (const DWORD damaged = __CheckStoreFile(__RegistryPath()))
            return damaged;
        if (!m_files.IsInside(__RegistryPath()))
            return ZvOS::ERROR_ACCESS_DENIED;
        // A null value removes the key from the section, as in the platform call of this name.
        return ZvOS::WritePrivateProfileStringA(keyPath.c_str(), name.c_str(), nullptr, __RegistryPath().c_str())
                   ? 0
                   : LastWriteError();
    }

    std::unique_ptr<INetCfgLock> NetCfgLock() override {
        return std::unique_ptr<INetCfgLock>(new CFileLock(m_files, m_files.Path("netcfg/writelock")));
    }

    HRESULT InstallNetComponent(const std::string& id) override {
        if (!__IsComponentId(id))
            return E_INVALIDARG;
        // Both files are checked before anything changes. Each check clears the note of the one
        // before, so the second runs only if the first found no damage; otherwise DamagedFile
        // would lose the name.
        DWORD damaged = __CheckStoreFile(__ComponentsPath());
        if (!damaged)
            damaged = __CheckStoreFile(__RegistryPath());
        if (damaged)
            return HResultFromWin32(damaged);
        const std::vector<std::string> installed = __Components();
        const bool present = HasNetComponent(id);
        DWORD limit = DEFAULT_MAX_FILTERS;
        // The result can be ignored because ReadDword sets the value on success alone; after a
        // failure the default stays.
        ReadDword("SYSTEM\\CurrentControlSet\\Control\\Network", "MaxNumFilters", limit);
        // A component that is already installed adds nothing to the count: with 8 installed and a
        // limit of 8, a new id is refused while a present one is written again.
        if (!present && installed.size() + 1 > limit)
            return NETCFG_E_MAX_FILTER_LIMIT;
        if (!m_files.MakeFolders(Folder(__ComponentsPath())) || !m_files.IsInside(__ComponentsPath()) ||
            !ZvOS::WritePrivateProfileStringA("Components", id.c_str(), "filter", __ComponentsPath().c_str()))
            return HResultFromWin32(LastWriteError());
        return __RebootResult();
    }

    HRESULT RemoveNetComponent(const std::string& id) override {
        if (!__IsComponentId(id))
            return E_INVALIDARG;
        if (const DWORD damaged = __CheckStoreFile(__ComponentsPath()))
            return HResultFromWin32(damaged);
        // S_FALSE is a success code, so removing what is not installed is no error to a caller
        // that tests with SUCCEEDED.
        if (!HasNetComponent(id))
            return S_FALSE;
        if (!m_files.IsInside(__ComponentsPath()) ||
            !ZvOS::WritePrivateProfileStringA("Components", id.c_str(), nullptr, __ComponentsPath().c_str()))
            return HResultFromWin32(LastWriteError());
        return __RebootResult();
    }

    bool HasNetComponent(const std::string& id) const override {
        for (const std::string& other : __Components()) {
            if (SameText(other, id))
                return true;
        }
        return false;
    }

    std::string DamagedFile() const override { return m_damagedFile; }

    bool DeleteFile(const std::string& path) override { return m_files.Delete(path); }
    bool RemoveDirectory(const std::string& path) override { return m_files.RemoveFolder(path); }

    bool CopyFile(const std::string& source, const std::string& destination, bool failIfExists) override {
        std::string bytes;
        // The source is read whole before the destination is touched, so an unreadable or too
        // large source leaves the old destination as it was. It is read without m_files and may
        // lie outside the root.
        if (!ReadSmallFile(source, MAX_PACKAGE_FILE, bytes) || !m_files.MakeFolders(Folder(destination)))
            return false;
        return failIfExists ? m_files.CreateExclusive(destination, bytes) : m_files.Replace(destination, bytes);
    }

private:
    // An empty file name means that nothing was refused; LastCopyRefusal tests just that.
    struct REFUSAL {
        std::string file;
        std::string why;
    };

    // Returns the error it is given, so that a caller can note the refusal and leave in one
    // statement. It is const because const helpers use it, which is why m_refusal is mutable.
    DWORD __Refuse(const std::string& file, const std::string& why, DWORD error) const {
        m_refusal = REFUSAL{file, why};
        return error;
    }

    std::string __InfFolder() const { return m_files.Path("windows/inf"); }
    // oem3.inf has its record in oem3.PNF; a name without a dot is taken whole.
    std::string __PnfPath(const std::string& oemName) const {
        return __InfFolder() + "/" + oemName.substr(0, oemName.rfind('.')) + ".PNF";
    }
    std::string __RepositoryPath(const std::string& package) const {
        return m_files.Path("windows/System32/DriverStore/FileRepository/" + package);
    }
    std::string __RuleFolder() const { return m_files.Path("etc/udev/rules.d"); }
    std::string __RulePath(const std::string& package) const { return __RuleFolder() + "/" + RULE_PREFIX + package + ".rules"; }
    std::string __DeviceFolder() const { return m_files.Path("devices"); }
    std::string __RegistryPath() const { return m_files.Path("registry/HKLM.ini"); }
    std::string __ComponentsPath() const { return m_files.Path("netcfg/components.ini"); }

    bool __FindStored(const std::string& bytes, std::string& path, std::string& name) const {
        for (const std::string& stored : FindFiles(__InfFolder(), "oem*.inf")) {
            std::string other;
            // Compares whole texts and not names: the same INF under another file name is found,
            // and a changed one under the old name is not. Stored files that cannot be read are
            // passed over.
            if (m_files.Read(__InfFolder() + "/" + stored, CInfReader::MAX_FILE_SIZE, other) && other == bytes) {
                path = __InfFolder() + "/" + stored;
                name = stored;
                return true;
            }
        }
        return false;
    }

    DWORD __CopyPackage(const std::string& infPath, const std::string& bytes, const std::vector<std::string>& files,
                        const std::string& package) const {
        const std::string folder = __RepositoryPath(package);
        m_files.RemoveFolderAndFiles(folder);  // a leftover of an earlier store
        if (!m_files.MakeFolders(folder) || !m_files.CreateExclusive(folder + "/" + Lower(FileName(infPath)), bytes))
            return LastWriteError();
        for (const std::string& name : files) {
            std::string content;
            if (!ReadSmallFile(Folder(infPath) + "/" + name, MAX_PACKAGE_FILE, content)) {
                // Saved first, because removing the folder may overwrite errno before the refusal
                // is put in words.
                const int error = errno;
                m_files.RemoveFolderAndFiles(folder);
                return __Refuse(Folder(infPath) + "/" + name, SmallFileRefusal(error), ZvOS::ERROR_FILE_NOT_FOUND);
            }
            // EEXIST comes from a name listed twice, or from the INF being listed among its own
            // files; the copy made first stays.
            if (!m_files.CreateExclusive(folder + "/" + name, content) && errno != EEXIST) {
                const DWORD error = LastWriteError();
                m_files.RemoveFolderAndFiles(folder);
                return error;
            }
        }
        return 0;
    }

    // Despite its ending the record is a short profile text. It links an oem name to its
    // repository folder, and Profile reads it back with the same section and key.
    bool __WritePnf(const std::string& oemName, const std::string& package) const {
        return m_files.Replace(__PnfPath(oemName), "[Package]\nFolder=" + package + "\n");
    }

    // What is not a regular file under the rule file's name is never written through: the copy
    // fails naming it.
    bool __WriteRules(const std::string& package, const CInfReader& inf) const {
        const std::string rules = __RulePath(package);
        if (m_files.MakeFolders(__RuleFolder()) && m_files.Replace(rules, UdevRules(inf)))
            return true;
        // The lstat in the check can change errno, while the callers ask for the cause of the
        // failed write afterwards; so it is saved here and put back below.
        const int error = errno;
        if (__IsNotAFile(rules))
            m_refusal = REFUSAL{rules, "not a regular file"};
        errno = error;
        return false;
    }

    // A link or a folder under the rule file's name is not removed through either: the removal
    // fails and the store names the file as damaged.
    bool __RemoveRules(const std::string& package) const {
        const std::string rules = __RulePath(package);
        struct stat info {};
        // True means that no rule file is left, whether it was deleted now or never existed; lstat
        // settles it when Delete reports failure.
        if (m_files.Delete(rules) || ::lstat(rules.c_str(), &info) != 0)
            return true;
        if (__IsNotAFile(rules)) {
            // Uses the same note as the registry and component checks, so DamagedFile can name it
            // until the next __CheckStoreFile clears it.
            m_damagedFile = rules + ": not a regular file";
            m_damagedError = ZvOS::ERROR_ACCESS_DENIED;
        }
        return false;
    }

    static bool __IsNotAFile(const std::string& path) {
        // lstat looks at the link itself, so a link to a regular file also counts as not a file. A
        // missing path gives false.
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    }

    // A stored INF whose package record, folder or rules went missing gets them back, so that
    // the store is whole again after an install.
    DWORD __RepairPackage(const std::string& infPath, const std::string& bytes, const std::vector<std::string>& files,
                          const CInfReader& inf, const std::string& oemName) const {
        // A record with a usable folder name is kept. Only without one is the name worked out from
        // the INF again and the record rewritten.
        std::string package = Profile(__PnfPath(oemName), "Package", "Folder");
        if (!IsPlainName(package)) {
            package = PackageFolderName(infPath, bytes);
            if (!__WritePnf(oemName, package))
                return LastWriteError();
        }
        // The test is whether the pieces exist; their contents are not compared. One missing piece
        // is enough to copy the whole package anew, since __CopyPackage removes the folder before
        // it fills it.
        bool whole = ::access(__RulePath(package).c_str(), F_OK) == 0;
        for (const std::string& name : files)
            whole = whole && ::access((__RepositoryPath(package) + "/" + name).c_str(), F_OK) == 0;
        whole = whole && ::access((__RepositoryPath(package) + "/" + Lower(FileName(infPath))).c_str(), F_OK) == 0;
        if (whole)
            return 0;
        const DWORD copied = __CopyPackage(infPath, bytes, files, package);
        if (copied != 0)
            return copied;
        return __WriteRules(package, inf) ? 0 : LastWriteError();
    }

    // A stored INF belongs to the package its record names; where the record is damaged, to the
    // package whose name its own bytes and the package's INF name make.
    bool __BelongsTo(const std::string& oemName, const std::string& package) const {
        const std::string recorded = Profile(__PnfPath(oemName), "Package", "Folder");
        if (IsPlainName(recorded))
            return SameText(recorded, package);
        // Cuts a name like "my_cam.inf_" with its eight digits back to "my_cam.inf", builds the
        // folder name from that and the stored INF's bytes, and sees whether the same name comes
        // out. A package name without an underscore matches nothing.
        const size_t cut = package.rfind('_');
        std::string bytes;
        return cut != std::string::npos && m_files.Read(__InfFolder() + "/" + oemName, 1 << 20, bytes) &&
               SameText(PackageFolderName(package.substr(0, cut), bytes), package);
    }

    // A damaged package record (a folder, a link) goes as well, or the removal fails.
    bool __RemovePackage(const std::string& oemName, const std::string& package) const {
        bool rulesGone = true;
        if (!package.empty()) {
            m_files.RemoveFolderAndFiles(__RepositoryPath(package));
            rulesGone = __RemoveRules(package);
        }
        const std::string record = __PnfPath(oemName);
        struct stat info {};
        if (!m_files.Delete(record) && ::lstat(record.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                m_files.RemoveFolderAndFiles(record);
            else if (S_ISLNK(info.st_mode) && m_files.IsInside(__InfFolder()))
                ::unlink(record.c_str());  // the link itself, never what it names
        }
        // Asks the disk once more, which covers each of the ways above by which the record may
        // have gone or stayed.
        const bool recordGone = ::lstat(record.c_str(), &info) != 0;
        // The INF goes last and its removal is tried even when the record or the rules are still
        // there; success needs all three gone.
        return m_files.Delete(__InfFolder() + "/" + oemName) && recordGone && rulesGone;
    }

    bool __InstallSysFiles(const std::string& package) const {
        const std::string drivers = m_files.Path("windows/System32/drivers");
        if (!m_files.MakeFolders(drivers))
            return false;
        // Other files of the package stay in the repository; a package without a .sys file
        // succeeds with nothing to copy. A failure part-way leaves the files before it replaced.
        for (const std::string& name : FindFiles(__RepositoryPath(package), "*.sys")) {
            std::string bytes;
            if (!m_files.Read(__RepositoryPath(package) + "/" + name, MAX_PACKAGE_FILE, bytes) ||
                !m_files.Replace(drivers + "/" + name, bytes))
                return false;
        }
        return true;
    }

    bool __ReadDevice(const std::string& path, DEVICE_RECORD& device) const {
        struct stat info {};
        // Checked before Profile opens the file: a link or a folder with an .ini name is no
        // device.
        if (!m_files.IsInside(path) || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        device.instanceId = Profile(path, DEVICE_SECTION, "InstanceId");
        // The instance id is what the other calls find a device by, so a file without one, or with
        // one of 260 characters or more, is skipped. The other values may be absent: Present
        // counts only as "1", and flags that are no number give 0.
        if (device.instanceId.empty() || device.instanceId.size() >= ID_BUFFER)
            return false;
        device.hardwareIds = SplitList(Profile(path, DEVICE_SECTION, "HardwareIds"));
        device.present = Profile(path, DEVICE_SECTION, "Present") == "1";
        device.configFlags =
            static_cast<DWORD>(std::strtoul(Profile(path, DEVICE_SECTION, "ConfigFlags").c_str(), nullptr, 0));
        device.driver = Profile(path, DEVICE_SECTION, "Driver");
        device.needsRebootOnRemoval = Profile(path, DEVICE_SECTION, "NeedsRebootOnRemoval") == "1";
        return true;
    }

    // The device file of the instance id, empty when there is none.
    std::string __FindDevice(const std::string& instanceId, DEVICE_RECORD& device) const {
        for (const std::string& name : FindFiles(__DeviceFolder(), "*.ini")) {
            const std::string path = __DeviceFolder() + "/" + name;
            // The record is filled by each file tried, so after a miss it may hold another device;
            // callers must use it only when the returned path is not empty. Of two files with the
            // same id, the first by name wins.
            if (__ReadDevice(path, device) && SameText(device.instanceId, instanceId))
                return path;
        }
        return std::string();
    }

    static bool __HoldsId(const DEVICE_RECORD& device, const std::string& id) {
        for (const std::string& held : device.hardwareIds) {
            if (SameText(held, id))
                return true;
        }
        return false;
    }

    static bool __IsComponentId(const std::string& id) {
        if (id.empty() || id.size() >= ID_BUFFER)
            return false;
        // The id becomes a key in a profile file, where "=", a bracket or a line break would be
        // read as structure. Letters, digits and these three signs cannot change it.
        for (char c : id) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
                return false;
        }
        return true;
    }

    // Whether a store file of profile lines can be read: missing, or a regular file within the
    // limit. Otherwise it is noted as damaged: access is denied to what is not a regular file.
    DWORD __CheckStoreFile(const std::string& path) const {
        // The note always speaks of the file checked last, so a finding of an earlier call does
        // not linger.
        m_damagedFile.clear();
        m_damagedError = 0;
        struct stat info {};
        // A missing file is no damage: a new store has no registry or component file until the
        // first write.
        if (::lstat(path.c_str(), &info) != 0)
            return 0;
        if (!S_ISREG(info.st_mode)) {
            m_damagedError = ZvOS::ERROR_ACCESS_DENIED;
            m_damagedFile = path + ": not a regular file";
        } else if (static_cast<uint64_t>(info.st_size) > ZvOS::PROFILE_FILE_LIMIT) {
            m_damagedError = ZvOS::ERROR_FILE_TOO_LARGE;
            m_damagedFile = path + ": larger than the store reads";
        }
        return m_damagedError;
    }

    std::vector<std::string> __Components() const {
        // Filled with zeros, so the walk below ends at once if nothing is written into it.
        std::vector<char> names(65536);
        std::vector<std::string> ids;
        if (!m_files.IsInside(__ComponentsPath()))
            return ids;
        // A null key name asks for the names of all keys in the section. They come one after
        // another, each ended by a NUL, with one more NUL after the last.
        ZvOS::GetPrivateProfileStringA("Components", nullptr, "", names.data(), static_cast<DWORD>(names.size()),
                                       __ComponentsPath().c_str());
        // Each step goes past a name and its NUL: "a", NUL, "b", NUL, NUL gives "a" and "b" and
        // stops at the empty name.
        for (const char* name = names.data(); *name; name += std::char_traits<char>::length(name) + 1)
            ids.push_back(name);
        return ids;
    }

    // Both values are success codes; the change has been written in either case.
    HRESULT __RebootResult() const {
        return Profile(__ComponentsPath(), "Settings", "NeedsReboot") == "1" ? NETCFG_S_REBOOT : S_OK;
    }

    CRootFiles m_files;
    mutable std::string m_damagedFile;  // the file the last registry or component call found damaged, and how
    mutable DWORD m_damagedError = 0;
    CStoreJournal m_journal;
    mutable REFUSAL m_refusal;  // of the last CopyOemInf
    std::string m_unwritten;    // by the last UpdateDriverForPlugAndPlayDevices
};

}  // namespace

namespace {

// For a privileged run: the first folder another user could change, on the way to the root or in
// it, so that nothing they swap in makes the run delete or write outside the root; empty when
// there is none. A sticky folder (as /tmp) is no way in for them where the next name is not theirs.
std::string FolderOthersMayChange(const std::string& root) {
    struct stat folder {};
    // For "/srv/store" the first turn looks at "/" with the child "/srv", the second at "/srv"
    // with "/srv/store". The root itself is only a child here, so it gets its own test after the
    // walk below.
    for (size_t end = 0; end != std::string::npos;) {
        const size_t next = root.find('/', end + 1);
        const std::string path = end == 0 ? "/" : root.substr(0, end);
        const std::string child = root.substr(0, next);
        struct stat named {};
        if (::lstat(path.c_str(), &folder) != 0 || ::lstat(child.c_str(), &named) != 0) return path;
        const bool sticky = folder.st_mode & S_ISVTX;
        // In a sticky folder others cannot rename or delete what belongs to someone else, so the
        // next name decides, and it is the one reported.
        if (GenICam::Client::OthersMayWrite(folder) && (!sticky || GenICam::Client::OthersMayWrite(named)))
            return sticky ? child : path;
        end = next;
    }
    std::error_code error;
    // Links to folders are not entered by this iterator and are passed over here. Files are not
    // tested, because it is write access to a folder that lets a name in it be swapped.
    for (std::filesystem::recursive_directory_iterator it(root, error), last; !error && it != last; it.increment(error)) {
        if (!it->is_directory(error) || it->is_symlink(error)) continue;
        if (::lstat(it->path().c_str(), &folder) != 0 || GenICam::Client::OthersMayWrite(folder))
            return it->path().string();
    }
    // A walk that an error cut short refuses the root as well, since the folders it did not reach
    // were not tested.
    if (::lstat(root.c_str(), &folder) != 0 || GenICam::Client::OthersMayWrite(folder) || error) return root;
    return std::string();
}

}  // namespace

// Gives null with the reason when the root cannot serve as a store. The reason is the end of a
// sentence that starts with the root's path, as in "/x is not a folder".
std::unique_ptr<IDriverStore> OpenFolderDriverStore(const std::string& root, std::string& reason) {
    if (root.empty() || root[0] != '/') {
        reason = "is not an absolute path";
        return nullptr;
    }
    char resolved[PATH_MAX];
    // Links, "." and ".." are resolved here, and the resolved path is what the store keeps. The
    // test for "/" below therefore also catches a link to it or a path like "/srv/..".
    if (!::realpath(root.c_str(), resolved)) {
        reason = std::string("cannot be used: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
        reason = "is not a folder";
        return nullptr;
    }
    if (std::string(resolved) == "/") {
        reason = "is the file-system root";
        return nullptr;
    }
    // Creating or deleting names in a folder takes both write and search permission on it.
    if (::access(resolved, W_OK | X_OK) != 0) {
        reason = std::string("cannot be written: ") + std::strerror(errno);
        return nullptr;
    }
    // Walks the folders below the root, so it comes after the tests that need a single call. The
    // finding holds for the moment of opening; later calls do not repeat it.
    if (GenICam::Client::RunsPrivileged()) {
        const std::string theirs = FolderOthersMayChange(resolved);
        if (!theirs.empty()) {
            reason = "cannot be used: another user may change '" + theirs + "'";
            return nullptr;
        }
    }
    return std::unique_ptr<IDriverStore>(new CFolderDriverStore(resolved));
}

}  // namespace ZvDriverStore

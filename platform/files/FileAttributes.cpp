#include "platform/files/FileAttributes.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <sys/acl.h>
#include <sys/xattr.h>

namespace {

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// The new file gets the old one's list exactly, a plain one included: an
// entry the folder's default list gave the new file would otherwise stay
// and let someone in whom the old file kept out.
bool copyAccessControlList(int from, int to)
{
    acl_t acl = ::acl_get_fd(from);
    if (!acl)
        return unsupported(errno); // the old file's mode says it all
    const bool extended = ::acl_equiv_mode(acl, nullptr) != 0;
    const bool copied = ::acl_set_fd(to, acl) == 0;
    const int error = errno;
    ::acl_free(acl);
    // A file system without lists takes the mode alone, which is all a
    // plain list says.
    return copied || (!extended && unsupported(error));
}

// A buffer filled by a call that says how much it needs; empty on failure,
// with errno set.
template<typename Call>
bool fill(QByteArray& buffer, Call call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0)
            return false;
        buffer.resize(qsizetype(needed));
        const ssize_t got = call(buffer.data(), size_t(buffer.size()));
        if (got >= 0) {
            buffer.truncate(qsizetype(got));
            return true;
        }
        if (errno != ERANGE) // grown in between: ask again
            return false;
    }
    errno = ERANGE;
    return false;
}

bool copyExtendedAttributes(int from, int to)
{
    QByteArray names;
    if (!fill(names, [from](char* data, size_t size) { return ::flistxattr(from, data, size); }))
        return unsupported(errno);
    for (const char* name = names.constData(); name < names.constData() + names.size();
         name += std::strlen(name) + 1) {
        // The access control lists are copied as lists.
        if (std::strcmp(name, "system.posix_acl_access") == 0
            || std::strcmp(name, "system.posix_acl_default") == 0)
            continue;
        QByteArray value;
        if (!fill(value,
                [from, name](char* data, size_t size) { return ::fgetxattr(from, name, data, size); })) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            return false;
        }
        if (::fsetxattr(to, name, value.constData(), size_t(value.size()), 0) == 0)
            continue;
        // One the system gives every new file (a security label) may be
        // refused though the new file has it already.
        QByteArray present;
        if (!fill(present, [to, name](char* data, size_t size) { return ::fgetxattr(to, name, data, size); })
            || present != value)
            return false;
    }
    return true;
}

} // namespace

bool CopyFileAttributes(int from, int to)
{
    return copyAccessControlList(from, to) && copyExtendedAttributes(from, to);
}

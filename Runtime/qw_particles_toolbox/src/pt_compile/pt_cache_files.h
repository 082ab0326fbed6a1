// The file operations of the disk bytecode cache, on physical paths and
// straight on the system calls: the file system interface has no way to
// refuse links, to choose the mode of a new file or to lock one, and the
// cache folder is always a physical folder of the temporary directory.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_checksum.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	namespace BytecodeDiskCache
	{
		namespace Files
		{
			enum EReadResult : u32
			{
				Read_Ok,
				Read_Missing,		// nothing at the path
				Read_Refused,		// not a regular file of the user, a link, or not openable
				Read_Empty,
				Read_TooLarge,		// above the size bound: nothing allocated
				Read_Failed,		// allocation or short read
			};

			enum ELockResult : u32
			{
				Lock_Taken,
				Lock_Busy,			// another holder has it, or it just went: try again
				Lock_Refused,		// not a regular file of the user (a link, a folder, a FIFO...)
			};

			// The exclusive lock of one compile key. Held only while the locked
			// file is still the one at the path: a holder deletes the path before
			// it lets go, and whoever locked the deleted file must try again.
			class CLock : public CNonCopyable
			{
			public:
				~CLock() { Release(); }
				// One try. Something other than a regular file of the user at the
				// path is refused: no holder will ever release it, so waiting for
				// it is pointless.
				ELockResult	TryAcquire(const CString &path);
				// Deletes the lock file, then closes it; nothing when not held.
				void	Release();
				bool	Held() const { return m_Fd >= 0; }

			private:
				CString	m_Path;
				int		m_Fd = -1;
			};

			// A tag no other compile running now uses (the system-wide thread id:
			// a thread runs one compile at a time).
			CString		UnsharedTag();
			// True when something (a link included) is at the path.
			bool		EntryExists(const CString &path);
			// Removes the entry itself (a link, not what it points to).
			void		Delete(const CString &path);
			// Replaces whatever is at the path by a new regular file, mode 0600,
			// never through a link. False when it cannot be created or written.
			bool		WriteNew(const CString &path, const void *data, u64 size);
			// The whole of a regular file of the user, opened without following
			// a link, refused above maxSize before anything is allocated.
			EReadResult	Read(const CString &path, u64 maxSize, TArray<u8> &outBytes);
			// The private folder made when missing (mode 0700) and checked; any
			// other folder must exist as a directory.
			bool		EnsureFolder(const CString &folder, bool isPrivate);

			// The verification record kept beside an object: "QWBC", version 1,
			// the key digest, the object size (u64) and the object's SHA-1, all
			// little-endian.
			static constexpr u32	kCheckRecordSize = 4 + 4 + 20 + 8 + 20;
			bool		WriteCheckRecord(const CString &path, const SDigest160 &key, const TArray<u8> &object);
			// The object size a record of this key holds; false for a record of
			// another form, version or key, or a size above the bound.
			bool		RecordedObjectSize(const TArray<u8> &record, const SDigest160 &key, u64 &outSize);
			// True when the record names this key and the bytes are the object it
			// recorded.
			bool		CheckRecordMatches(const TArray<u8> &record, const SDigest160 &key, const TArray<u8> &object);
		}
	}
}

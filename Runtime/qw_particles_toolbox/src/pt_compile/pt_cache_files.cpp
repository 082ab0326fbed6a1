// The cache's files: no-follow opens, 0600 creations, the flock lock and the
// verification record.
#include "pt_cache_files.h"
#include "pt_bytecode_disk_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Flarewisp
{
	namespace BytecodeDiskCache
	{
		namespace Files
		{
			namespace
			{
				const u8	kCheckMagic[4] = { 'Q', 'W', 'B', 'C' };
				// Goes up with any change to the record's layout. RecordedObjectSize then refuses
				// older records and their objects are compiled again.
				const u32	kCheckVersion = 1;

				bool	IsUsersRegularFile(const struct stat &st)
				{
					return S_ISREG(st.st_mode) && st.st_uid == geteuid();
				}

				// Loops because write may take only part of the data. Each call is capped at 1
				// GiB, so 3 GiB needs at least three rounds. An interrupted call is repeated, and
				// a size of zero succeeds without writing.
				bool	WriteAll(int fd, const u8 *data, u64 size)
				{
					while (size != 0)
					{
						const ssize_t	n = write(fd, data, size > (1u << 30) ? (1u << 30) : size_t(size));
						if (n < 0 && errno == EINTR)
							continue;
						if (n <= 0)
							return false;
						data += n;
						size -= u64(n);
					}
					return true;
				}

				// Lowest byte first, whatever the host's order: 0x01020304 is stored as 04 03 02
				// 01.
				void	PutU32(u8 *out, u32 v)
				{
					for (u32 i = 0; i < 4; ++i)
						out[i] = u8(v >> (8 * i));
				}

				void	PutU64(u8 *out, u64 v)
				{
					for (u32 i = 0; i < 8; ++i)
						out[i] = u8(v >> (8 * i));
				}

				// The inverse of PutU32 and PutU64, for at most 8 bytes.
				u64		GetLE(const u8 *in, u32 bytes)
				{
					u64	v = 0;
					for (u32 i = 0; i < bytes; ++i)
						v |= u64(in[i]) << (8 * i);
					return v;
				}
			}

			ELockResult	CLock::TryAcquire(const CString &path)
			{
				// One CLock holds one file at a time. A second try while held leaves the first
				// lock untouched.
				if (m_Fd >= 0 || path.Empty())
					return Lock_Busy;
				struct stat	opened, atPath;
				// Without O_EXCL, a lock file left by a crashed process is simply opened again,
				// because its flock ended with that process. O_CLOEXEC keeps the descriptor, and
				// the lock with it, out of the compiler program that is run under the lock.
				const int	fd = open(path.Str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
				if (fd < 0)
				{
					// A link (ELOOP), a folder (EISDIR), another user's file...:
					// refused when something that is not ours stays at the path.
					const bool	gone = lstat(path.Str(), &atPath) != 0;
					// A path that has become empty, or a regular file of the user that could not
					// be opened just now, may work on the next try, so both count as busy.
					return gone || IsUsersRegularFile(atPath) ? Lock_Busy : Lock_Refused;
				}
				// Asks about the open descriptor rather than the path, so the answer holds for the
				// very file that gets locked even if the path changes.
				if (fstat(fd, &opened) != 0 || !IsUsersRegularFile(opened))
				{
					close(fd);
					return Lock_Refused;
				}
				// The previous holder may have deleted the file between our open
				// and our lock: a lock on a deleted file shuts nobody out.
				const bool	held = flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.Str(), &atPath) == 0 &&
								   atPath.st_ino == opened.st_ino && atPath.st_dev == opened.st_dev;
				if (!held)
				{
					close(fd);
					return Lock_Busy;
				}
				// From here the descriptor belongs to the lock, and Release closes it. The failing
				// branches above close it themselves.
				m_Path = path;
				m_Fd = fd;
				return Lock_Taken;
			}

			// Thread 4711 gives "t4711", which MakeFileNames places between the key and ".bake.",
			// so these names differ from those of the locked, untagged compile.
			CString	UnsharedTag()
			{
				return CString::Format("t%d", s32(gettid()));
			}

			void	CLock::Release()
			{
				if (m_Fd < 0)
					return;
				// Deleted while the lock is still held. Closing first would let another process
				// lock this file and pass the inode check, and the unlink would then remove its
				// path, so a third could create and lock a new file beside it.
				unlink(m_Path.Str());
				close(m_Fd);
				m_Fd = -1;
				m_Path = CString();
			}

			bool	EntryExists(const CString &path)
			{
				// lstat sees a link whose target is gone, which a plain stat would report as
				// absent.
				struct stat	st;
				return lstat(path.Str(), &st) == 0;
			}

			void	Delete(const CString &path)
			{
				if (!path.Empty())
					unlink(path.Str());
			}

			bool	WriteNew(const CString &path, const void *data, u64 size)
			{
				if (path.Empty())
					return false;
				// O_EXCL after the removal: whatever was there (a link, a file of
				// someone else) is never written through.
				unlink(path.Str());
				const int	fd = open(path.Str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
				if (fd < 0)
					return false;
				const bool	ok = WriteAll(fd, static_cast<const u8*>(data), size);
				// Some file systems report a failed write only at close, so its result counts as
				// well.
				const bool	closed = close(fd) == 0;
				if (!ok || !closed)
				{
					// A partly written file is removed, so no later read finds it.
					unlink(path.Str());
					return false;
				}
				return true;
			}

			EReadResult	Read(const CString &path, u64 maxSize, TArray<u8> &outBytes)
			{
				outBytes.Clear();
				// Non-blocking: a planted FIFO must not hang the compile.
				const int	fd = open(path.Str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
				// The difference matters to LoadCached: a missing output text still allows a hit,
				// a refused one makes the result invalid.
				if (fd < 0)
					return errno == ENOENT ? Read_Missing : Read_Refused;
				struct stat	st;
				EReadResult	result = Read_Ok;
				if (fstat(fd, &st) != 0 || !IsUsersRegularFile(st))
					result = Read_Refused;
				else if (st.st_size == 0)
					result = Read_Empty;
				else if (u64(st.st_size) > maxSize)
					result = Read_TooLarge;
				else if (!outBytes.Resize(u64(st.st_size)))
					result = Read_Failed;
				else
				{
					u8			*dst = outBytes.Data();
					u64			left = u64(st.st_size);
					while (left != 0)
					{
						const ssize_t	n = read(fd, dst, size_t(left));
						if (n < 0 && errno == EINTR)
							continue;
						// The end of the file before left reaches 0 means it shrank: measured at
						// 100 bytes and cut to 60, it leaves 40, and the test below turns that
						// into Read_Failed.
						if (n <= 0)
							break;
						dst += n;
						left -= u64(n);
					}
					// A file that grew meanwhile is not the one measured either.
					char	extra;
					if (left != 0 || read(fd, &extra, 1) != 0)
						result = Read_Failed;
				}
				close(fd);
				if (result != Read_Ok)
					outBytes.Clear();
				return result;
			}

			bool	EnsureFolder(const CString &folder, bool isPrivate)
			{
				if (folder.Empty())
					return false;
				if (isPrivate)
				{
					// EEXIST only says that something is there, so IsPrivateFolder decides. Only
					// the last folder of the path is made; its parent must exist.
					if (mkdir(folder.Str(), 0700) != 0 && errno != EEXIST)
						return false;
					return IsPrivateFolder(folder);
				}
				struct stat	st;
				// stat follows links, so a link to a directory is accepted here, unlike for a
				// private folder.
				return stat(folder.Str(), &st) == 0 && S_ISDIR(st.st_mode);
			}

			bool	WriteCheckRecord(const CString &path, const SDigest160 &key, const TArray<u8> &object)
			{
				// Offsets: magic 0, version 4, key 8, object size 28, object digest 36, 56 bytes
				// in all. RecordedObjectSize and CheckRecordMatches read at the same offsets, so
				// the three change together.
				u8			record[kCheckRecordSize];
				SDigest160	digest;
				CSHA1::Compute(digest, object.Data(), object.Count());
				memcpy(record, kCheckMagic, 4);
				PutU32(record + 4, kCheckVersion);
				memcpy(record + 8, key.m_Bytes, 20);
				PutU64(record + 28, object.Count());
				memcpy(record + 36, digest.m_Bytes, 20);
				return WriteNew(path, record, sizeof(record));
			}

			bool	RecordedObjectSize(const TArray<u8> &record, const SDigest160 &key, u64 &outSize)
			{
				// The exact length comes first, since the reads below rely on it. It also rejects
				// a record that was cut short.
				if (record.Count() != kCheckRecordSize)
					return false;
				const u8	*r = record.Data();
				if (memcmp(r, kCheckMagic, 4) != 0 || GetLE(r + 4, 4) != kCheckVersion || memcmp(r + 8, key.m_Bytes, 20) != 0)
					return false;
				outSize = GetLE(r + 28, 8);
				return outSize != 0 && outSize <= kMaxObjectSize;
			}

			bool	CheckRecordMatches(const TArray<u8> &record, const SDigest160 &key, const TArray<u8> &object)
			{
				u64	size = 0;
				// Comparing the sizes first spares hashing an object that cannot match.
				if (!RecordedObjectSize(record, key, size) || size != object.Count())
					return false;
				const u8	*r = record.Data();
				SDigest160	digest;
				CSHA1::Compute(digest, object.Data(), object.Count());
				return memcmp(r + 36, digest.m_Bytes, 20) == 0;
			}
		}
	}
}

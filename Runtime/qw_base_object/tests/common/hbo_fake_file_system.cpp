/*
 * Acts as a file system on top of a map from path to bytes. OpenStream gives each stream its own
 * copy, so readers do not notice later writes, and a writer's bytes reach the map only in Close.
 * Streams consult the fault switches and the close hook through a plain pointer, so the file
 * system must outlive them. m_Lock guards the map during these operations and is not recursive:
 * code that holds it must not call Has, Get or Put.
 */
#include "hbo_fake_file_system.h"

#include <cstring>

namespace QwHboTest
{
	using namespace Flarewisp;

	namespace
	{
		class CFakeStream : public CFileStream
		{
		public:
			CFakeStream(CFakeFileSystem *fs, const CString &path, EOpenMode mode, std::string bytes)
			:	CFileStream(fs, PFilePack(), path, mode), m_Fs(fs), m_Bytes(std::move(bytes)), m_Writing(mode == Open_Write || mode == Open_WriteRead) {}
			// A stream dropped without an explicit Close still stores its bytes this way; by the
			// time the base destructor runs, this override is out of reach.
			~CFakeStream() override { Close(); }

			u64		Read(void *destination, u64 byteCount) override
			{
				// A read past the end is cut short: at position 6 of 10 bytes, a request for 8
				// returns 4.
				const u64	n = m_Position + byteCount <= m_Bytes.size() ? byteCount : m_Bytes.size() - m_Position;
				memcpy(destination, m_Bytes.data() + m_Position, n);
				m_Position += n;
				return n;
			}
			u64		Write(const void *source, u64 byteCount) override
			{
				// Stopping half-way takes precedence over the short write. Of 9 bytes the first
				// fault stores 4 and the second 8, and the return value tells the same number.
				u64	n = byteCount;
				if (m_Fs->m_StopHalfWay)
					n = byteCount / 2;
				else if (m_Fs->m_ShortWrite && n != 0)
					n = byteCount - 1;
				// Overwrites what is there and grows past the end: 4 bytes at position 8 of 10
				// replace 2 and add 2.
				m_Bytes.replace(m_Position, n, static_cast<const char*>(source), n);
				m_Position += n;
				return n;
			}
			bool	Seek(s64 offset, ESeekMode mode) override
			{
				const s64	target = mode == SeekCur ? s64(m_Position) + offset : offset;
				// A target out of range is clamped and still reported as a failure. Keeping the
				// position within 0 to size is what Read and replace depend on.
				m_Position = target < 0 ? 0 : u64(target) > m_Bytes.size() ? m_Bytes.size() : u64(target);
				return target >= 0 && u64(target) <= m_Bytes.size();
			}
			u64		Tell() override { return m_Position; }
			bool	Eof() override { return m_Position == m_Bytes.size(); }
			u64		SizeInBytes() override { return m_Bytes.size(); }
			bool	Flush() override { return true; }
			void	Timestamps(SFileTimes &) override {}
			void	Close() override
			{
				// Close may run twice, once by the caller and once by the destructor. The two
				// flags make the store and the hook happen at most once, and keep a closed writer
				// from firing the read hook.
				if (m_Writing)
				{
					m_Fs->Put(Path().Str(), m_Bytes);
					m_Writing = false;
				}
				else if (!m_Closed && m_Fs->m_OnReadClosed)
					m_Fs->m_OnReadClosed(Path().Str());
				m_Closed = true;
			}

		private:
			CFakeFileSystem	*m_Fs;
			std::string		m_Bytes;
			u64				m_Position = 0;
			bool			m_Writing;
			bool			m_Closed = false;
		};
	}

	PFileStream	CFakeFileSystem::OpenStream(const CString &path, EOpenMode mode, bool physical)
	{
		if (path.Empty())
			return PFileStream();
		std::string	bytes;
		{
			std::lock_guard<std::mutex>	l(m_Lock);
			// Refused writes and missing files count as opens too; an empty path does not.
			++m_Opens;
			const bool	writing = mode == Open_Write || mode == Open_WriteRead;
			if (writing)
			{
				// The refused path refuses the new files made beside it too
				// ("<folder>/.<name>.<...>", File::SiblingPath).
				if (!m_RefuseWrite.empty())
				{
					const std::string	p = path.Str();
					// Refusing "a/b.txt" also refuses each path that starts with "a/.b.txt.";
					// without a folder the prefix for "b.txt" is ".b.txt.".
					const size_t		slash = m_RefuseWrite.rfind('/');
					const std::string	sibling = slash == std::string::npos ? "." + m_RefuseWrite + "." :
												  m_RefuseWrite.substr(0, slash + 1) + "." + m_RefuseWrite.substr(slash + 1) + ".";
					if (p == m_RefuseWrite || p.rfind(sibling, 0) == 0)
						return PFileStream();
				}
			}
			else
			{
				auto	it = m_Files.find(path.Str());
				if (it == m_Files.end())
					return PFileStream();
				bytes = it->second;
			}
		}
		// A stream opened for writing starts with no bytes, whatever the map holds, so closing it
		// replaces the old content.
		return PFileStream(Mem::New<CFakeStream>(this, path, mode, bytes));
	}

	bool	CFakeFileSystem::FileCopy(const CString &source, const CString &destination, bool physical)
	{
		std::lock_guard<std::mutex>	l(m_Lock);
		auto	it = m_Files.find(source.Str());
		if (it == m_Files.end())
			return false;
		m_Files[destination.Str()] = it->second;
		return true;
	}

	bool	CFakeFileSystem::FileMove(const CString &source, const CString &destination, bool physical)
	{
		std::lock_guard<std::mutex>	l(m_Lock);
		auto	it = m_Files.find(source.Str());
		if (it == m_Files.end())
			return false;
		++m_Moves;
		// Copied out first, since erasing invalidates the iterator. This order also lets a file be
		// moved onto its own path.
		std::string	bytes = it->second;
		m_Files.erase(it);
		m_Files[destination.Str()] = bytes;
		return true;
	}
}

// The file stream base: whole-file reads, and the open-file count.
#include "kr_file.h"

#include "kr_log.h"
#include "kr_assert.h"

namespace Flarewisp
{
	CFileStream::CFileStream(IFileSystem *fileSystem, const PFilePack &pack, const CString &path, EOpenMode mode)
	:	m_FileSystem(fileSystem)
	,	m_Pack(pack)
	,	m_Path(path)
	,	m_OpenMode(mode)
	{
	}

	bool	CFileStream::ReadAll(void *destination, u32 byteCount)
	{
		const u64	position = Tell();
		// The read covers the file from its start, wherever the stream stands. The old position is
		// restored only after a successful read, and a stream that began at 0 is left where the
		// read ended.
		if (position != 0 && !Seek(0, SeekSet))
			return false;
		const bool	ok = Read(destination, byteCount) == byteCount;
		if (ok && position != 0)
			Seek(s64(position), SeekSet);
		return ok;
	}

	// The buffer comes from Mem::_RawAlloc and passes to the caller, who releases it with
	// Mem::_RawFree.
	u8	*CFileStream::Bufferize(u32 *outSize)
	{
		const u64	size = SizeInBytes();
		// The limit is one below the largest u32, so that the size plus the terminating zero still
		// fits in 32 bits.
		if (size > 0xFFFFFFFEull)
		{
			QW_LOG_ERROR(File::LogClass(), "Failed to bufferize %s : File larger than 4Gb", m_Path.Str());
			return nullptr;
		}
		u8	*buffer = static_cast<u8*>(Mem::_RawAlloc(size + 1, 64));
		if (buffer == nullptr)
			return nullptr;
		if (!ReadAll(buffer, u32(size)))
		{
			Mem::_RawFree(buffer);
			return nullptr;
		}
		// The added zero lets text be used as a C string. It is not counted in outSize: a file of
		// 10 bytes takes 11 and reports 10.
		buffer[size] = 0;
		if (outSize != nullptr)
			*outSize = u32(size);
		return buffer;
	}

	PRefCountedMemoryBuffer	CFileStream::BufferizeToMemoryBuffer()
	{
		const u64	size = SizeInBytes();
		// No terminating zero is added here, so the full u32 range is allowed.
		if (size > 0xFFFFFFFFull)
		{
			QW_LOG_ERROR(File::LogClass(), "Failed to bufferize %s : File larger than 4Gb", m_Path.Str());
			return nullptr;
		}
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(size), 64);
		if (buffer == nullptr || !ReadAll(buffer->Data(), u32(size)))
			return nullptr;
		return buffer;
	}

	CString	CFileStream::BufferizeToString()
	{
		const u64	size = SizeInBytes();
		if (size > 0xFFFFFFFEull)
		{
			QW_LOG_ERROR(File::LogClass(), "Failed to bufferize %s : File larger than 4Go", m_Path.Str());
			return CString();
		}
		if (size == 0)
			return CString();
		// The string is created at its final length and the file is read straight into it, which
		// avoids a second buffer.
		CString	text = CString::FromBuffer(nullptr, u32(size));
		char	*data = text.RawDataForWriting();
		if (data == nullptr || !ReadAll(data, u32(size)))
			return CString();
		return text;
	}

	//----------------------------------------------------------------------------

	namespace
	{
		u32		g_OpenedFiles = 0;
		bool	g_OpenedFilesCheckIgnored = false;
	}

	void	CFileStats::FileOpened() { __atomic_add_fetch(&g_OpenedFiles, 1u, __ATOMIC_RELAXED); }
	void	CFileStats::FileClosed() { __atomic_sub_fetch(&g_OpenedFiles, 1u, __ATOMIC_RELAXED); }
	u32		CFileStats::OpenedFiles() { return __atomic_load_n(&g_OpenedFiles, __ATOMIC_RELAXED); }

	void	CFileStats::Shutdown()
	{
		const u32	openedFiles = OpenedFiles();
		// Once the ignore flag is set, later calls stay silent even if files are still open.
		if (openedFiles != 0 && !g_OpenedFilesCheckIgnored)
		{
			if (Assert::HandleSiteFormat(&g_OpenedFilesCheckIgnored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__,
										 "openedFiles == 0", "openedFiles == 0", "there are still %d files opened in kr_file", int(openedFiles)))
				QW_DEBUG_BREAK();
		}
	}
}

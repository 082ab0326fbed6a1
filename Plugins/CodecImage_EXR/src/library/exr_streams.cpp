// OpenEXR's streams over the runtime's.
#include "exr_streams.h"

#include <Iex.h>

namespace Flarewisp
{
	namespace Exr
	{
		// Lets OpenEXR do its input and output on runtime streams, passing positions through and
		// turning a short transfer into an exception. Both adapters hold references, so the
		// runtime stream must outlive them.
		QWFileIStream::QWFileIStream(CStreamReadOnly &stream, const char *name)
		:	Imf::IStream(name)
		,	m_Stream(stream)
		,	m_Size(stream.SizeInBytes())
		{
		}

		// True while data remains after what was read.
		bool	QWFileIStream::read(char c[], int n)
		{
			if (n < 0 || m_Stream.Read(c, u64(n)) != u64(n))
				throw Iex::InputExc("Unexpected end of file.");
			return m_Stream.Tell() != m_Size;
		}

		uint64_t	QWFileIStream::tellg() { return m_Stream.Tell(); }
		void		QWFileIStream::seekg(uint64_t position) { m_Stream.Seek(s64(position), SeekSet); }

		QWFileOStream::QWFileOStream(CStream &stream, const char *name)
		:	Imf::OStream(name)
		,	m_Stream(stream)
		{
		}

		void	QWFileOStream::write(const char c[], int n)
		{
			if (n < 0 || m_Stream.Write(c, u64(n)) != u64(n))
			{
				// Set before the throw, since the flag is what remains for WriteRGBA to see if the
				// exception is swallowed.
				m_Failed = true;
				throw Iex::InputExc("Write error.");
			}
		}

		uint64_t	QWFileOStream::tellp() { return m_Stream.Tell(); }
		void		QWFileOStream::seekp(uint64_t position) { m_Stream.Seek(s64(position), SeekSet); }
	}
}

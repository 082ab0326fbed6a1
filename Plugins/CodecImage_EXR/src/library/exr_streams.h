// OpenEXR's streams over the runtime's: every byte OpenEXR reads or writes
// goes through a runtime stream. A short read or write is reported to OpenEXR
// the way it expects, by its input exception.
#pragma once

#include "kr_stream.h"

#include <ImfIO.h>

namespace Flarewisp
{
	namespace Exr
	{
		class QWFileIStream : public Imf::IStream
		{
		public:
			QWFileIStream(CStreamReadOnly &stream, const char *name);

			bool		read(char c[], int n) override;
			uint64_t	tellg() override;
			void		seekg(uint64_t position) override;

		private:
			CStreamReadOnly	&m_Stream;
			u64				m_Size;		// taken once, when the stream opens
		};

		class QWFileOStream : public Imf::OStream
		{
		public:
			QWFileOStream(CStream &stream, const char *name);

			void		write(const char c[], int n) override;
			uint64_t	tellp() override;
			void		seekp(uint64_t position) override;
			// A write fell short (OpenEXR may swallow the exception while it
			// closes the file).
			bool		Failed() const { return m_Failed; }

		private:
			CStream		&m_Stream;
			bool		m_Failed = false;
		};
	}
}

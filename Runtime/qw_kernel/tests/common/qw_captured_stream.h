// A temporary stream for a function to print on (an error stream, a log),
// and what it printed.
#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

namespace QwTest
{
	class CCapturedStream
	{
	public:
		CCapturedStream() : m_File(tmpfile()) {}
		~CCapturedStream() { if (m_File != nullptr) fclose(m_File); }
		CCapturedStream(const CCapturedStream &) = delete;
		CCapturedStream	&operator=(const CCapturedStream &) = delete;

		FILE	*File() const { return m_File; }

		// Everything printed so far.
		std::string	Text() const
		{
			std::string	text;
			if (m_File == nullptr)
				return text;
			fflush(m_File);
			rewind(m_File);
			char	buffer[512];
			for (size_t n; (n = fread(buffer, 1, sizeof(buffer), m_File)) > 0; )
				text.append(buffer, n);
			return text;
		}

		// What was printed since the last call; the stream starts empty again.
		std::string	Take()
		{
			const std::string	text = Text();
			if (m_File != nullptr)
			{
				rewind(m_File);
				if (ftruncate(fileno(m_File), 0) != 0)
					return text + "<the stream could not be emptied>";
			}
			return text;
		}

	private:
		FILE	*m_File;
	};
}

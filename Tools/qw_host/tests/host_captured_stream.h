// A temporary stream for the host's functions to print on, and what they printed.
#pragma once

#include <cstdio>
#include <string>

namespace QwHostCheck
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
			size_t	n;
			while ((n = fread(buffer, 1, sizeof(buffer), m_File)) > 0)
				text.append(buffer, n);
			return text;
		}

	private:
		FILE	*m_File;
	};
}

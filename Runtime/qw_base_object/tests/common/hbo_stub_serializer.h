// A stand-in encoding for the object-file tests, until the real encodings
// exist. A stream starting with "QWTS\n" holds one line per object:
//   <class> <UID hex> <Value> <UID hex of Link, 0 for none>
// Value and Link are read and written for classes that have fields of those
// names (int and link); other classes carry their UID only. Reads resolve
// links by UID and count and time themselves as the text encoding does.
#pragma once

#include "hbo_serializer.h"

#include <atomic>
#include <string>

namespace QwHboTest
{
	class CStubSerializer : public Flarewisp::HBO::ISerializer
	{
	public:
		explicit CStubSerializer(const char *name = "QWTS", Flarewisp::u32 score = 100) : ISerializer(name), m_Score(score) {}

		Flarewisp::u32	Probe(Flarewisp::CConstMemoryStream &stream) override;
		Flarewisp::u32	WriteScore(const Flarewisp::CBaseObjectFile *, Flarewisp::CStringView) override { return m_Score; }
		bool	ReadHeader(Flarewisp::CConstMemoryStream &, bool &, Flarewisp::u32 &, Flarewisp::u32 &, Flarewisp::u32 &) override { return false; }
		bool	ReadFile(Flarewisp::HBO::SReadRawFile &out, const SReadLocalContext &local, Flarewisp::CConstMemoryStream &stream, Flarewisp::CMessageStream &messages) override;
		bool	WriteFile(Flarewisp::CStream &out, const Flarewisp::CBaseObjectFile *file, Flarewisp::CMessageStream &messages, bool writeAll) override;
		bool	Startup() override { ++m_Startups; return !m_FailStartup; }
		void	Shutdown() override { ++m_Shutdowns; }

		Flarewisp::u32	m_Score;
		std::atomic<Flarewisp::u32>	m_Reads{ 0 };	// loads may run on several threads
		Flarewisp::u32	m_Startups = 0;
		Flarewisp::u32	m_Shutdowns = 0;
		bool			m_FailStartup = false;
	};

	// Boots the library with the stub serializer as its only one, and registers
	// the test classes, for its lifetime.
	class CStubLibraryScope
	{
	public:
		CStubLibraryScope();
		~CStubLibraryScope();
		CStubSerializer				m_Stub;
		Flarewisp::HBO::ISerializer	*m_List[1] = { &m_Stub };
		bool						m_Ok = false;
	};

	// The bytes of a stub file: "QWTS\n" and the given lines.
	std::string	StubFile(const std::string &lines);
}

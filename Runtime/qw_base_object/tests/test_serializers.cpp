// The default serializer's choice of encoding, serializer lookup, and
// loading and writing through a context with the stub encoding.
#include "hbo_test_classes.h"
#include "hbo_serializer.h"
#include "hbo_statistics.h"
#include "hbo_stub_serializer.h"
#include "hbo_fake_file_system.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	// Holds the kind letter of the last CFakeEncoding whose ReadFile or WriteFile ran. It is
	// shared by both fakes and keeps its value until the next call, so a test must clear it when
	// the same letter is expected twice running.
	char	g_Chosen = 0;
	class CFakeEncoding : public HBO::ISerializerQWBOImpl
	{
	public:
		explicit CFakeEncoding(char kind) : m_Kind(kind) {}
		u32		Probe(CConstMemoryStream &) override { return 1; }
		bool	ReadFile(HBO::SReadRawFile &, const HBO::ISerializer::SReadLocalContext &, CConstMemoryStream &, CMessageStream &) override { g_Chosen = m_Kind; return true; }
		// Subtracting 32 turns the letter into its ASCII capital, so 't' (116) becomes 'T' (84).
		// One character thus tells both which encoding wrote and whether writeAll reached it.
		bool	WriteFile(CStream &, const CBaseObjectFile *, CMessageStream &, bool writeAll) override { g_Chosen = writeAll ? char(m_Kind - 32) : m_Kind; return true; }
		bool	ReadObject(HBO::SReadRawFile &, const HBO::ISerializer::SReadLocalContext &, CConstMemoryStream &, CMessageStream &) override { return false; }
		bool	WriteObject(CStream &, const CBaseObject *, CMessageStream &, bool) override { return false; }
		bool	ReadHeader(CConstMemoryStream &, bool &, u32 &, u32 &, u32 &) override { return false; }
		char	m_Kind;
	};
	HBO::ISerializerQWBOImpl	*_Binary() { return Mem::New<CFakeEncoding>('b'); }
	HBO::ISerializerQWBOImpl	*_Text() { return Mem::New<CFakeEncoding>('t'); }

	std::string	_Dump()
	{
		char	text[2048];
		HBO::FileStatistics().FormatDump(text, sizeof(text));
		return text;
	}
	// Returns the text from the name up to its line end, or an empty string when the name is not
	// there, so a search for "---" in a missing line fails the check. On a last line without a
	// line end, substr stops at the end of the dump.
	std::string	_Line(const std::string &dump, const char *name)
	{
		const size_t	at = dump.find(std::string(name) + " :");
		return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
	}
}

TEST(Serializers, TheDefaultChoosesItsEncodingByMagic)
{
	CBaseObjectScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CSerializerQWBO::SetEncodings(&_Binary, &_Text);
	HBO::ISerializer	*qwbo = HBO::FindSerializer("QWBO");
	ASSERT_NE(qwbo, nullptr);
	// Lookup takes the exact name: neither another case nor a prefix matches.
	EXPECT_EQ(HBO::FindSerializer("qwbo"), nullptr);
	EXPECT_EQ(HBO::FindSerializer("QWB"), nullptr);

	u8	bytes[] = { 0x11, 0x0B, 0x00, 0xCA, 202 };
	HBO::SReadRawFile	read;
	HBO::ISerializer::SReadLocalContext	local;
	CMessageStream		messages;
	{
		CConstMemoryStream	stream(bytes, sizeof(bytes));
		// The fakes' own Probe returns 1, so the 1000 comes from the serializer itself. The
		// position must stay at 0 for the read that follows to see the whole stream.
		EXPECT_EQ(qwbo->Probe(stream), 1000u);
		EXPECT_EQ(stream.Tell(), 0u);
		ASSERT_TRUE(qwbo->ReadFile(read, local, stream, messages));
		EXPECT_EQ(g_Chosen, 'b');
	}
	// Changing the first byte alone is enough to drop the score to 10 and send the read to the
	// text encoding.
	bytes[0] = 0x12;
	{
		CConstMemoryStream	stream(bytes, sizeof(bytes));
		EXPECT_EQ(qwbo->Probe(stream), 10u);
		ASSERT_TRUE(qwbo->ReadFile(read, local, stream, messages));
		EXPECT_EQ(g_Chosen, 't');
	}
	{
		CConstMemoryStream	stream(nullptr, 0);
		EXPECT_EQ(qwbo->Probe(stream), 10u);
		// The read before this one already left 't' here, so without clearing it the check below
		// could pass with no encoding called.
		g_Chosen = 0;
		ASSERT_TRUE(qwbo->ReadFile(read, local, stream, messages));
		EXPECT_EQ(g_Chosen, 't');
	}
	// Binary files are written without defaults whatever the caller asks.
	CBaseObjectFile	file;
	file.SetLoadedFromBinary(true);
	CDynamicMemoryStream	out;
	ASSERT_TRUE(qwbo->WriteFile(out, &file, messages, true));
	// A 'B' here would mean the caller's writeAll had been passed on to the binary encoding.
	EXPECT_EQ(g_Chosen, 'b');
	file.SetLoadedFromBinary(false);
	ASSERT_TRUE(qwbo->WriteFile(out, &file, messages, true));
	EXPECT_EQ(g_Chosen, 'T');
	// The same serializer has already read and written through the fakes, so the refusal below
	// also shows that it does not hold on to them.
	HBO::CSerializerQWBO::SetEncodings(nullptr, nullptr);
	CConstMemoryStream	stream(bytes, sizeof(bytes));
	EXPECT_FALSE(qwbo->ReadFile(read, local, stream, messages));		// no encodings: no read
	// The first header read into a record wins.
	read.SetHeader(0x00000001, 7);
	read.SetHeader(0x00000002, 8);
	EXPECT_EQ(read.m_Version, 1u);
	EXPECT_EQ(read.m_Generator, 7u);
}

TEST(Serializers, StatisticsOfLoads)
{
	CStubLibraryScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// The counters are global to the process, so the exact counts below need a clean start.
	HBO::FileStatistics().Reset();
	{
		const std::string	dump = _Dump();
		for (u32 i = 0; i < HBO::SFileStatistics::Time__Count; ++i)
			EXPECT_NE(_Line(dump, HBO::SFileStatistics::TimingName(HBO::SFileStatistics::ETiming(i))).find("---"), std::string::npos) << i;
	}
	CFakeFileSystem		fs;
	// The manager takes a pointer to the file system and the context one to the manager. This
	// order of declaration destroys each user before what it points to.
	CResourceManager	manager(&fs);
	HBO::CContext		context(&manager);
	fs.Put("fx/a.qwfx", StubFile("CLinker 1 5 2\nCLinker 2 6 0\n"));
	fs.Put("fx/bad.qwfx", "garbage");
	PBaseObjectFile	a = context.LoadFileFromPath(CString("fx/a.qwfx"));
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->ObjectCount(), 2u);
	// The first object links to one that comes after it in the file, so this checks a forward
	// link.
	EXPECT_EQ(static_cast<CLinker*>(a->Objects()[0].Get())->m_Link.Get(), a->Objects()[1].Get());
	{
		const std::string	dump = _Dump();
		const std::string	read = _Line(dump, "Read (Txt)");
		EXPECT_NE(read.find(" us"), std::string::npos) << read;
		// After a single load the line shows a time but no average, and the binary line stays at
		// "---" because only text was read.
		EXPECT_EQ(read.find("avg"), std::string::npos) << read;
		EXPECT_NE(_Line(dump, "Read (Bin)").find("---"), std::string::npos);
	}
	EXPECT_EQ(HBO::FileStatistics().Count(HBO::SFileStatistics::Count_LoadedObjects), 2u);
	CMessageStream	messages;
	EXPECT_EQ(context.LoadFileFromPath(CString("fx/bad.qwfx"), false, nullptr, &messages), nullptr);
	// One good and one failed load make two: an attempt counts as a file even when it yields none.
	EXPECT_EQ(HBO::FileStatistics().Count(HBO::SFileStatistics::Count_LoadedFiles), 2u);
	EXPECT_EQ(HBO::FileStatistics().Count(HBO::SFileStatistics::Count_LoadedObjects), 2u);	// a failure adds no objects
	EXPECT_EQ(context.FindFile(CString("fx/bad.qwfx")), nullptr);
	HBO::FileStatistics().Reset();
	EXPECT_EQ(HBO::FileStatistics().Count(HBO::SFileStatistics::Count_LoadedFiles), 0u);
	EXPECT_EQ(HBO::FileStatistics().Time(HBO::SFileStatistics::Time_Load), 0u);
	a->Unload();
}

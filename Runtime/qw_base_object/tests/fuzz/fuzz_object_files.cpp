// Fuzz entry over both object-file readers: the bytes go through the default
// serializer, which hands binary-looking input to the binary reader and
// everything else to the text reader, then through the binary reader's header
// and file-info readers. Whatever loads is saved in both encodings and must
// read back the same. Objects read are released and their pool freed, as the
// loading code does.
//
// Built as a libFuzzer target with clang. With other compilers a small
// deterministic driver (main below) feeds it random bytes, every truncation
// of valid files of each encoding and bit-flipped copies of them.
#include "qw_fuzz_boot.h"
#include "hbo_encoding_support.h"
#include "hbo_serializer_binary.h"
#include "hbo_value_ops.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	CEncodingScope	*g_Scope = nullptr;

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			if (!QwFuzz::BootQuietKernel())
				return false;
			g_Scope = new CEncodingScope();
			booted = g_Scope->m_Ok;
		}
		return booted;
	}

	[[noreturn]] void	Fail(const char *what, const CMessageStream &messages)
	{
		fprintf(stderr, "fuzz_hbo_object_files: %s\n", what);
		for (u32 i = 0; i < messages.Count(); ++i)
			fprintf(stderr, "  %s\n", messages[i].m_Text.Str());
		abort();
	}

	// A loaded file saved in either encoding reads back, with the same
	// objects and, unless the writer reported a value it could not write, the
	// same field values (links, which name objects of another file now, and
	// fields that are never saved aside).
	void	ExpectSavedFileReadsBack(CBaseObjectFile *file, bool binary)
	{
		CMessageStream			written;
		CDynamicMemoryStream	out;
		const bool				wasBinary = file->LoadedFromBinary();
		file->SetLoadedFromBinary(binary);
		const bool	ok = HBO::CSerializerQWBO::Default()->WriteFile(out, file, written, false);
		file->SetLoadedFromBinary(wasBinary);
		if (!ok)
			Fail("a loaded file could not be saved", written);
		CMessageStream		messages;
		CConstMemoryStream	stream(out.Data(), u32(out.Tell()));
		PBaseObjectFile		back = HBO::DefaultContext()->LoadFile(stream, CString("fuzz/saved.qwfx"), true, &messages);
		if (back == nullptr)
			Fail(binary ? "a saved binary file does not read back" : "a saved text file does not read back", messages);
		if (back->Objects().Count() != file->Objects().Count())
			Fail("a saved file reads back with other objects", messages);
		if (written.Count() == 0)
			for (u32 o = 0; o < file->Objects().Count(); ++o)
			{
				const CBaseObject	*a = file->Objects()[o].Get();
				const CBaseObject	*b = back->Objects()[o].Get();
				if (a == nullptr || b == nullptr || a->FieldCount() != b->FieldCount())
					continue;
				for (u32 i = 0; i < a->FieldCount(); ++i)
				{
					const HBO::CFieldDefinition	*field = a->GetFieldDefinition(i);
					const u32	type = field->Type().Word();
					if ((type & ~HBO::kTypeArrayBit) == HBO::GenericType_Link || (field->Flags() & (HBO::FieldFlag_Transient | HBO::FieldFlag_NoSave)) != 0)
						continue;
					if (!HBO::EqualValues(type, a->FieldData(i), b->FieldData(i)))
						Fail(binary ? "a field changed through a binary save" : "a field changed through a text save", messages);
				}
			}
		back->Unload();
	}

	// Through the context, as files are loaded: its linking resolves the links
	// and its unloading cuts them, so linked objects are freed.
	void	ReadOnce(const uint8_t *data, u32 n)
	{
		CMessageStream		messages;
		CConstMemoryStream	stream(data, n);
		PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fuzz/input.qwfx"), true, &messages);
		if (file != nullptr)
		{
			ExpectSavedFileReadsBack(file.Get(), true);
			ExpectSavedFileReadsBack(file.Get(), false);
			file->Unload();
		}
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	const u32	n = u32(size);
	ReadOnce(data, n);
	CConstMemoryStream	stream(data, n);
	bool	binary = false;
	u32		format = 0, version = 0, generator = 0;
	HBO::CSerializerQWBO::Default()->ReadHeader(stream, binary, format, version, generator);
	HBO::SBinaryFileInfo	info;
	HBO::CSerializerBinary::ReadFileInfo(stream, info, HBO::CSerializerBinary::kFileInfo_StringTable);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	// Valid files of every shape the seed corpus holds, made by the writers.
	std::vector<Bytes>	ValidFiles()
	{
		std::vector<Bytes>	files;
		TRefPtr<A>			a1 = New<A>(), a2 = New<A>();
		TRefPtr<B>			b = New<B>();
		TRefPtr<CAllTypes>	all = New<CAllTypes>();
		a1->m_I = 5;
		a1->m_S = "hi";
		a1->m_L = a2.Get();
		a2->m_Links.PushBack(HBO::TClassLink<A>(a1.Get()));
		a2->m_Links.PushBack(HBO::TClassLink<A>());
		b->m_J = -1;
		all->m_Localized.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("e"));
		all->m_AFloat.PushBack(1.5f);
		all->m_AString.PushBack(CString("x"));
		all->m_Float3 = CFloat3(1, -2, 3);
		all->m_Link = all.Get();
		// What text once lost: a NUL in a string, -0.0, localized arrays.
		all->m_Unicode = CStringUnicode::FromUTF8("un\0", 3);
		all->m_Float = -0.0f;
		all->m_ALocalized.Emplace();
		all->m_ALocalized.Last().Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("a"));
		for (bool binary : { true, false })
		{
			files.push_back(WriteObjects({ a1, b, a2 }, binary));
			files.push_back(WriteObjects({ all }, binary, true));
			files.push_back(WriteObjects({}, binary));
		}
		a1->m_L = nullptr;
		a2->m_Links.Clear();
		all->m_Link = nullptr;
		return files;
	}
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	const std::vector<Bytes>	files = ValidFiles();
	// "--write-corpus <folder>" refreshes the seed corpus from the writers.
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + (i < files.size() / 2 ? ".qwb" : ".qwfx"); }))
			return 1;
		delete g_Scope;
		Kernel::Shutdown();
		return 0;
	}
	std::mt19937	rng(12345);
	Bytes			input;
	u64				runs = 0;
	// Texts the coverage-guided runs found (also in the seed corpus): float
	// exponents past 32 bits, which once wrapped or overflowed a negation.
	static const char	kFound[] =
		"Version = 2.0.0.1;\nCAllTypes\t$00000001\n{\n\tFloat = 1e-2147483648;\n\tFloat2 = float2(1e4294967296, -1e-4294967297);\n"
		"\tAFloat = {\n\t\t1e2147483648,\n\t\t-0,\n\t};\n}\n";
	LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(kFound), sizeof(kFound) - 1);
	++runs;
	for (u32 i = 0; i < 5000; ++i)
	{
		input.resize(rng() % 200);
		for (u8 &c : input)
			c = u8(rng());
		if (i % 2 == 0 && input.size() >= 4)
		{
			input[0] = 0x11; input[1] = 0x0B; input[2] = 0x00; input[3] = 0xCA;
		}
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	for (const Bytes &file : files)
	{
		for (size_t cut = 0; cut <= file.size(); ++cut)
		{
			LLVMFuzzerTestOneInput(file.data(), cut);
			++runs;
		}
		for (u32 i = 0; i < 3000 && !file.empty(); ++i)
		{
			input = file;
			const u32	flips = 1 + rng() % 3;
			for (u32 f = 0; f < flips; ++f)
				input[rng() % input.size()] ^= u8(1u << (rng() % 8));
			LLVMFuzzerTestOneInput(input.data(), input.size());
			++runs;
		}
	}
	printf("%llu inputs read without fault\n", (unsigned long long)runs);
	delete g_Scope;
	Kernel::Shutdown();
	return 0;
}
#endif

// Baked layers checked as a whole when they are read: the host's samples
// compiled and baked into the text the baker writes, loaded back as baked
// effects. Every sample's layers agree with themselves and load; a bake
// changed where one byte of a file can change it (a field's type or size, a
// renderer input, an additional input's type, a program external's name or
// type, an attribute's type) is refused with an error naming what
// disagrees, and its effect gets no connection map: nothing of it runs.
#include "effect_play_fixture.h"

#include "ps_compile_cache_build_args.h"
#include "ps_particles.h"

#include "hbo_file.h"
#include "kr_file.h"
#include "kr_log.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	constexpr u32	kGeneratorBake = 0x454B4142u;	// "BAKE"

	std::string	ReadSample(const std::string &name)
	{
		std::ifstream		file(std::string(QW_HOST_SAMPLES_DIR) + "/" + name, std::ios::binary);
		std::stringstream	bytes;
		bytes << file.rdbuf();
		return bytes.str();
	}

	class CErrors : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (level >= LogLevel_Error && logClass == Particles::LogClass())
				m_Lines.push_back(text);
		}
		std::vector<std::string>	Take()
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			return std::exchange(m_Lines, {});
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	class BakedLayerChecks : public CEffectPlayTest
	{
	protected:
		void	SetUp() override
		{
			CEffectPlayTest::SetUp();
			// The samples' materials are read by their renderers' compiles.
			m_Pack = File::DefaultFileSystem()->MountPack(CString(QW_HOST_SAMPLES_DIR), CString(), true);
			ASSERT_NE(m_Pack, nullptr);
			m_Errors = Mem::New<CErrors>();
			CLog::AddListener(m_Errors);
		}
		void	TearDown() override
		{
			CLog::RemoveListener(m_Errors);
			m_Baked = nullptr;
			if (m_BakedFile != nullptr)
				m_BakedFile->Unload();
			m_BakedFile = nullptr;
			CEffectPlayTest::TearDown();
			File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
		}

		// The sample compiled for the CPU VM and baked as the baker bakes it
		// (build version "Default", generator "BAKE"), as text; once a test.
		const std::string	&Bake(const std::string &sample)
		{
			std::string	&text = m_Bakes[sample];
			if (!text.empty())
				return text;
			const std::string	source = ReadSample(sample + ".qwfx");
			Load(source.data(), u32(source.size()), (sample + ".qwfx").c_str());
			SEffectBuildResult	result;
			EXPECT_TRUE(Compile(true, result)) << sample << "\n" << Messages(result);
			SBackendTarget			target{};
			SCompileCacheBuildArgs	targets;
			targets.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
			m_Effect->FillLayerGraphCompileCache(targets, CStringView("Default"));
			m_Effect->File()->SetGenerator(kGeneratorBake);
			const std::vector<u8>	bytes = WriteFile(m_Effect->File(), false);
			text.assign(bytes.begin(), bytes.end());
			Unload();
			return text;
		}

		// The text loaded as the plug-in loads a bake (either encoding); the
		// effect, whose map the loader tried to build.
		CParticleEffect	*LoadBake(const std::string &text)
		{
			m_Baked = nullptr;
			if (m_BakedFile != nullptr)
				m_BakedFile->Unload();
			SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
			ctl.m_ExpectedEncoding = SEffectLoadCtl::kEncoding_Any;
			CConstMemoryStream	stream(text.data(), u32(text.size()));
			m_Baked = CParticleEffect::Load(stream, CString("baked.qwb"), ctl, nullptr, CStringView("Default"));
			m_BakedFile = m_Baked != nullptr ? m_Baked->File() : nullptr;
			return m_Baked.Get();
		}

		PFilePack							m_Pack;
		TRefPtr<CErrors>					m_Errors;
		std::map<std::string, std::string>	m_Bakes;
		PParticleEffect						m_Baked;
		PBaseObjectFile						m_BakedFile;
	};

	// The text with the first `from` made `to`.
	std::string	Edited(std::string text, const std::string &from, const std::string &to)
	{
		const size_t	at = text.find(from);
		EXPECT_NE(at, std::string::npos) << from;
		if (at != std::string::npos)
			text.replace(at, from.size(), to);
		return text;
	}

	// The words of the array field `field` of the object `object` of a text
	// bake (one signed decimal word a line), and where they stand.
	struct SWords
	{
		size_t				m_Begin = std::string::npos, m_End = std::string::npos;
		std::vector<u32>	m_Words;
	};

	SWords	ObjectWords(const std::string &text, const std::string &object, const std::string &field)
	{
		SWords		words;
		const size_t	at = text.find("\t" + object + "\n{");
		const size_t	open = at != std::string::npos ? text.find("\t" + field + " = {\n", at) : std::string::npos;
		const size_t	close = open != std::string::npos ? text.find("\t};", open) : std::string::npos;
		EXPECT_TRUE(close != std::string::npos && close < text.find("\n}", at)) << object << " " << field;
		if (close == std::string::npos)
			return words;
		words.m_Begin = text.find('\n', open) + 1;
		words.m_End = close;
		std::istringstream	lines(text.substr(words.m_Begin, words.m_End - words.m_Begin));
		std::string			line;
		while (std::getline(lines, line))
			words.m_Words.push_back(u32(std::stoll(line.substr(0, line.find(',')))));
		return words;
	}

	std::string	WithWords(std::string text, const SWords &words)
	{
		std::string	lines;
		for (u32 w : words.m_Words)
			lines += "\t\t" + std::to_string(s32(w)) + ",\n";
		return text.replace(words.m_Begin, words.m_End - words.m_Begin, lines);
	}

	// A program's bytecode byte changed: the blob packs its header (36
	// bytes) and bytecode into little-endian words.
	std::string	WithBytecodeByte(const std::string &text, const std::string &program, u32 offset, u8 value)
	{
		SWords	words = ObjectWords(text, program, "Blob");
		const u32	at = 36 + offset;
		EXPECT_LT(at / 4, words.m_Words.size());
		if (at / 4 >= words.m_Words.size())
			return text;
		u32	&word = words.m_Words[at / 4];
		word = (word & ~(0xFFu << (8 * (at % 4)))) | (u32(value) << (8 * (at % 4)));
		return WithWords(text, words);
	}

	// One word of a program's external record changed: five words a record
	// (name, type, storage, skip flags, access).
	std::string	WithExternalWord(const std::string &text, const std::string &program, u32 external, u32 word, s32 value)
	{
		SWords	words = ObjectWords(text, program, "RuntimeExternalsBlob");
		EXPECT_LT(5 * external + word, words.m_Words.size());
		if (5 * external + word >= words.m_Words.size())
			return text;
		words.m_Words[5 * external + word] = u32(value);
		return WithWords(text, words);
	}

	bool	Contains(const std::vector<std::string> &lines, const std::string &fragment)
	{
		for (const std::string &line : lines)
			if (line.find(fragment) != std::string::npos)
				return true;
		return false;
	}

	// The samples whose sampler resources need no handler beyond the
	// particles library's own ("sampled" reads images and audio).
	const char	*const kSamples[] =
	{
		"anchored", "beacon", "blend", "blend_unsorted", "bounded", "drift", "fall", "grid16", "inherit", "jump", "lift", "local_frame",
		"modes_billboards", "modes_ribbons", "neighbours", "offsets", "pulled", "ribbon", "ribbon600", "scatter", "shape_override",
		"shown", "sortkey", "teleport", "timescale", "turned", "view_camera", "view_lod",
	};
}

// What the compiler makes agrees with itself: every layer of every sample's
// bake is read whole, and nothing is refused.
TEST_F(BakedLayerChecks, EverySamplesBakeLoadsWithAllItsLayers)
{
	for (const char *sample : kSamples)
	{
		const CParticleEffect	*effect = LoadBake(Bake(sample));
		ASSERT_NE(effect, nullptr) << sample;
		const TRefPtr<CEventConnectionMap>	map = effect->ConnectionMap();
		ASSERT_NE(map, nullptr) << sample << "\n" << ::testing::PrintToString(m_Errors->Take());
		for (const CEventConnectionMap::SLayerSlot &layer : map->m_LayerSlots)
			EXPECT_TRUE(CParticleDescriptor::IsBuilt(layer.m_Descriptor.Get())) << sample;
		EXPECT_EQ(m_Errors->Take(), std::vector<std::string>()) << sample;
	}
}

// One change each of a sample's bake, where a byte of the file can make it:
// the effect loads without a connection map, and the error names the layer
// and what disagrees.
TEST_F(BakedLayerChecks, ABakedLayerThatDisagreesWithItselfIsRefusedSayingWhat)
{
	struct SCase
	{
		const char	*m_Sample;
		const char	*m_From;
		const char	*m_To;
		const char	*m_Error;
	};
	const SCase	cases[] =
	{
		// Fields: a type that is none, a size its type does not take.
		{ "modes_ribbons", "FieldType = 33;\n\tFieldStorageSize = 12;", "FieldType = 37;\n\tFieldStorageSize = 12;", "has the type id 37, which is no value type" },
		{ "modes_ribbons", "FieldType = 33;\n\tFieldStorageSize = 12;", "FieldType = 0;\n\tFieldStorageSize = 12;", "has the type id 0, which is no value type" },
		{ "modes_ribbons", "FieldType = 33;\n\tFieldStorageSize = 12;", "FieldType = 33;\n\tFieldStorageSize = 8;", "is a float3 of 8 bytes a particle, where a float3 takes 12" },
		{ "modes_ribbons", "FieldType = 1;\n\tFieldStorageSize = 4;", "FieldType = 1;\n\tFieldStorageSize = 2;", "is a bool of 2 bytes a particle, where a bool takes 1 (or 4)" },
		// Renderer inputs: a stream past the fields, a field of another type,
		// an additional input of another type than its field.
		{ "modes_ribbons", "IndexInStorage = 5;", "IndexInStorage = 57;", "the Ribbon renderer 0 reads stream 57 in slot 0, past the layer's 14 fields" },
		{ "modes_ribbons", "IndexInStorage = 5;", "IndexInStorage = 0;", "the Ribbon renderer 0's position (slot 0) reads field \"self.lifeRatio\", a float, where a float3 is read" },
		{ "modes_ribbons", "AdditionalFieldType = 34;", "AdditionalFieldType = 33;", "input \"Diffuse.Color\" is a float3, but reads field" },
		// Program externals: a name nothing binds, one that names two things,
		// an attribute read as another type, either way.
		{ "view_lod", "\"ParticleContextN\"", "\"PartiCleContextN\"", "uses \"PartiCleContextN\", which the layer does not declare" },
		{ "teleport", "EventName = \"Signal\";\n\tEventFlags", "EventName = \"Signaal\";\n\tEventFlags", "uses \"Signal\", which the layer does not declare" },
		{ "beacon", "AttrName = \"EventStream\"", "AttrName = \"eventStream\"", "uses \"EventStream\", which the layer does not declare" },
		{ "beacon", "AttrName = \"EventStream\"", "AttrName = \"Signal\"", "uses \"Signal\", which names both a sampler and an event of the layer" },
		{ "lift", "AttrType = 33;", "AttrType = 31;", "uses \"__a_Lift\" as a float3, but it is an attribute of type float" },
		{ "lift", "\t\t33,\n\t\t3,\n", "\t\t34,\n\t\t3,\n", "uses \"__a_Lift\" as a float4, but it is an attribute of type float3" },
		// Stages: the list lost (the updater would evolve, and kill, none of
		// its particles), the programs' rows kept.
		{ "modes_ribbons", "\tStages = {\n\t\t\"$", "\tStagez = {\n\t\t\"$", "the layer lists 0 stages, but its programs wait in 1" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(std::string(c.m_Sample) + ": " + c.m_To);
		const CParticleEffect	*effect = LoadBake(Edited(Bake(c.m_Sample), c.m_From, c.m_To));
		ASSERT_NE(effect, nullptr);
		EXPECT_EQ(effect->ConnectionMap(), nullptr);
		const std::vector<std::string>	errors = m_Errors->Take();
		EXPECT_TRUE(Contains(errors, "disagrees with itself: ")) << ::testing::PrintToString(errors);
		EXPECT_TRUE(Contains(errors, c.m_Error)) << ::testing::PrintToString(errors);
	}
}

// One change each of a sample's compiled programs, where a byte of the file
// can make it: a register, an opcode, an external record's storage, flags or
// access, a call's object or argument. Each is refused saying what, before
// any of it runs.
TEST_F(BakedLayerChecks, AProgramThatDisagreesWithItsLayerIsRefusedSayingWhat)
{
	struct SCase
	{
		const char	*m_What;
		const char	*m_Sample;
		const char	*m_Program;
		u32			m_Offset;		// bytecode byte, or external record * 5 + word
		s32			m_Value;
		bool		m_External;
		const char	*m_Error;
	};
	const SCase	cases[] =
	{
		{ "an ld of the particle context made an st", "view_lod", "$22B8D14F", 0x5C, 106, false,
		  "the program (rate 5, stage 0) does not load: corrupt CBVM bytecode @0005C ! (st reads register vr0:handle, which holds a float)" },
		{ "a handle argument's register index changed", "neighbours", "$23F9C093", 0x4C, 2, false,
		  "does not load: corrupt CBVM bytecode @00040 ! (call reads register sr2:handle, which holds a float)" },
		{ "the context's loads skipped", "view_lod", "$78A74806", 3 * 5 + 3, 3, true,
		  "the program (rate 5, stage 0) reads \"ParticleContextS\", but its record skips its loads" },
		{ "an attribute kept per particle", "lift", nullptr, 0, 0, true, "keeps \"__a_Lift\" as per-particle storage, but it is an attribute" },
		{ "a field kept per effect instance", "view_lod", "$78A74806", 0 * 5 + 2, 3, true, "keeps \"self.lifeRatio\" as per-instance storage, but it is a field" },
		{ "a stored field declared read only", "view_lod", "$78A74806", 0 * 5 + 4, 1, true, "stores \"self.lifeRatio\", which its record does not write" },
		{ "an event stream's call made on the event", "view_lod", "$78A74806", 0xC8, 6, false,
		  "calls \"samplerEventStream:duration_pCtxI\" on \"Signal\", which is an event" },
		{ "the random context's argument given the evaluation context", "view_lod", "$78A74806", 0xBD, 3, false,
		  "passes \"ParticleContextS\", a context the evaluator fills, as argument 1 of \"particleEvent:kick_int_RandCtx_pCtxS\", which takes a RandCtx" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(std::string(c.m_Sample) + ": " + c.m_What);
		std::string	text = Bake(c.m_Sample);
		if (c.m_Program == nullptr)
			text = Edited(text, "\t\t33,\n\t\t3,\n\t\t2,\n", "\t\t33,\n\t\t4,\n\t\t2,\n");
		else if (c.m_External)
			text = WithExternalWord(text, c.m_Program, c.m_Offset / 5, c.m_Offset % 5, c.m_Value);
		else
			text = WithBytecodeByte(text, c.m_Program, c.m_Offset, u8(c.m_Value));
		const CParticleEffect	*effect = LoadBake(text);
		ASSERT_NE(effect, nullptr);
		EXPECT_EQ(effect->ConnectionMap(), nullptr);
		const std::vector<std::string>	errors = m_Errors->Take();
		EXPECT_TRUE(Contains(errors, "disagrees with itself: ")) << ::testing::PrintToString(errors);
		EXPECT_TRUE(Contains(errors, c.m_Error)) << ::testing::PrintToString(errors);
	}
}

// A layer's sampler linking a resource of another kind than it is declared
// (a shape sampler relinked to the bake's event stream, or the other way)
// would be sampled as its declared kind: it is refused saying what. (The
// effect's attribute samplers that feed layers, which this bake does not
// list, are checked through the plug-in's loader with the editor's bakes.)
TEST_F(BakedLayerChecks, ASamplerLinkingAnotherKindOfResourceIsRefusedSayingWhat)
{
	const std::string	&bake = Bake("shape_override");
	const auto	objectId = [&bake](const std::string &cls)
	{
		const size_t	at = bake.find(cls + "\t$");
		EXPECT_NE(at, std::string::npos) << cls;
		return at != std::string::npos ? bake.substr(at + cls.size() + 1, 9) : std::string();
	};
	const std::string	shape = objectId("CResourceDescriptor_Shape"), stream = objectId("CResourceDescriptor_EventStream");
	ASSERT_EQ(shape.size(), 9u);
	ASSERT_EQ(stream.size(), 9u);
	const CParticleEffect	*effect = LoadBake(bake);
	ASSERT_NE(effect, nullptr);
	EXPECT_NE(effect->ConnectionMap(), nullptr) << ::testing::PrintToString(m_Errors->Take());

	struct SCase
	{
		std::string	m_Name, m_From, m_To;
		const char	*m_Error;
	};
	const SCase	cases[] =
	{
		{ "__a_Shape", shape, stream, "sampler \"__a_Shape\" is declared a shape sampler, but links an event stream resource" },
		{ "EventStream", stream, shape, "sampler \"EventStream\" is declared an event stream sampler, but links a shape resource" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	record = "AttrName = \"" + c.m_Name + "\";\n\tAttrDefaultDefinition = \"";
		effect = LoadBake(Edited(bake, record + c.m_From, record + c.m_To));
		ASSERT_NE(effect, nullptr);
		EXPECT_EQ(effect->ConnectionMap(), nullptr);
		const std::vector<std::string>	errors = m_Errors->Take();
		EXPECT_TRUE(Contains(errors, std::string("disagrees with itself: ") + c.m_Error)) << ::testing::PrintToString(errors);
	}
}

// Every host sample baked as the editor bakes it (no source kept) and with
// its source kept, loaded as the host plays a bake (its connection map, no
// compile), plays the same particles as its source compiled: the live count
// and the positions of every layer, frame by frame. So does every sample
// whose reader leaves empty the entries a graph copes with: an editor's
// comment node listed in each of its graphs, a stale connection.
#include "host_bake.h"
#include "host_effect_file.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "ps_storage.h"
#include "cp_value_types.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kFrames = 10;

	// One layer at one frame: its live count and every particle's stream
	// values, stream by stream in the page's order with each stream's type.
	// Streams are compared by position, not by name: a bake keeps the
	// layout and the bytecode of its source but not the names of its
	// streams. Virtual streams (stride 0) hold one value, taken once.
	struct SLayerFrame
	{
		u32					m_Count = 0;
		std::vector<u32>	m_Types;
		std::vector<u8>		m_Values;

		bool	operator==(const SLayerFrame &o) const { return m_Count == o.m_Count && m_Types == o.m_Types && m_Values == o.m_Values; }
	};
	typedef std::vector<std::vector<SLayerFrame>>	CPlay;		// frame, then layer slot

	void	PrintTo(const SLayerFrame &f, std::ostream *os) { *os << f.m_Count << " particles, " << f.m_Types.size() << " streams, " << f.m_Values.size() << " bytes"; }

	SLayerFrame	_Layer(CParticleMedium *medium)
	{
		SLayerFrame	frame;
		CParticleStorage	*storage = medium != nullptr ? medium->Storage() : nullptr;
		if (storage == nullptr)
			return frame;
		frame.m_Count = storage->ParticleCount();
		CParticleStream_MainMemory	*stream = static_cast<CParticleStream_MainMemory*>(storage->MainStream());
		stream->LockPages();
		for (u32 p = 0; p < stream->PageCount(); ++p)
		{
			const CParticlePage	*page = stream->Page(p);
			for (u32 s = 0; s < page->StreamCount(); ++s)
			{
				const SParticleStreamField	field = page->StreamField(s);
				const u32	size = Compiler::IsValidBaseType(s32(field.m_Type)) ? Compiler::BaseTypeDesc(s32(field.m_Type)).m_Size : 0;
				frame.m_Types.push_back(field.m_Type);
				const u8	*data = page->StreamData(s);
				if (data == nullptr || size == 0)
					continue;
				const u32	count = field.m_Stride == 0 ? 1 : page->Count();
				for (u32 i = 0; i < count; ++i)
					frame.m_Values.insert(frame.m_Values.end(), data + u64(i) * field.m_Stride, data + u64(i) * field.m_Stride + size);
			}
		}
		stream->UnlockPages();
		return frame;
	}

	// The effect of `path` loaded as the host loads it, started in a
	// collection of its own and updated kFrames times by 1/60 s; what its
	// load said into `said`, when given.
	CPlay	_Play(const std::string &path, std::string *said = nullptr)
	{
		CPlay			play;
		TArray<u8>		bytes;
		QwHost::CEffectFolder	folder;
		QwTest::CCapturedStream	errors;
		const bool		read = QwHost::ReadEffectFile(path.c_str(), bytes, errors.File()) && folder.Open(path.c_str(), errors.File());
		const PParticleEffect	effect = read ? QwHost::LoadEffect(path.c_str(), bytes, folder, errors.File()) : PParticleEffect();
		EXPECT_NE(effect, nullptr) << errors.Text();
		if (said != nullptr)
			*said = errors.Text();
		if (effect == nullptr)
			return play;
		TRefPtr<CParticleMediumCollection>	collection = Mem::New<CParticleMediumCollection>();
		EXPECT_TRUE(effect->InstallInMediumCollection(collection.Get(), false));
		PParticleEffectInstance	instance = effect->Instantiate(collection.Get());
		SEffectStartArgs		start;
		EXPECT_TRUE(instance != nullptr && instance->Start(start));
		const SEffectRegistryEntry	*entry = collection->FindEffectRegistryEntry(effect.Get());
		EXPECT_NE(entry, nullptr);
		for (u32 f = 0; f < kFrames && entry != nullptr; ++f)
		{
			collection->UpdateDt(1.0f / 60.0f);
			collection->UpdateFence(CEvent::Infinite);
			std::vector<SLayerFrame>	layers;
			for (u32 layer = 0; layer < entry->m_MediumCount; ++layer)
				layers.push_back(_Layer(entry->Medium(layer)));
			play.push_back(layers);
		}
		instance = nullptr;
		collection = nullptr;
		return play;
	}

	std::string	_SamplesDir() { return QW_HOST_SAMPLES_DIR; }

	// Every effect source of the host's samples, by name, in name order: a
	// sample added to the folder is checked without being listed here.
	std::vector<std::string>	_SampleNames()
	{
		std::vector<std::string>	names;
		std::error_code				ec;
		for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(_SamplesDir(), ec))
		{
			if (e.path().extension() == ".qwfx")
				names.push_back(e.path().stem().string());
		}
		std::sort(names.begin(), names.end());
		return names;
	}

	class HostBake : public ::testing::Test
	{
	protected:

		const QwHostCheck::CTestFolder	m_Folder{"qw_host_bake"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostBake, EverySampleBakedPlaysAsItsSource)
{
	const std::vector<std::string>	samples = _SampleNames();
	ASSERT_GE(samples.size(), 6u) << "the samples folder " << _SamplesDir();
	const struct { const char *m_Name; bool m_KeepSource; }	configurations[] = { { "default", false }, { "KeepSource", true } };
	for (const std::string &sample : samples)
	{
		const std::string	source = _SamplesDir() + "/" + sample + ".qwfx";
		const CPlay			reference = _Play(source);
		ASSERT_EQ(reference.size(), kFrames) << sample;
		for (const std::vector<SLayerFrame> &frame : reference)
		{
			u32	live = 0;
			for (const SLayerFrame &layer : frame)
				live += layer.m_Count;
			EXPECT_NE(live, 0u) << sample << ": a frame without particles proves nothing";
		}
		// The files the sample's layers load (its own folder beside it) go
		// beside the bakes, as an export puts a bake's dependencies.
		const std::filesystem::path	resources = std::filesystem::path(_SamplesDir()) / sample;
		if (std::filesystem::is_directory(resources))
		{
			std::error_code	ec;
			std::filesystem::copy(resources, std::filesystem::path(m_Root) / sample, std::filesystem::copy_options::recursive, ec);
			ASSERT_FALSE(ec) << resources << ": " << ec.message();
		}
		for (const auto &c : configurations)
		{
			SCOPED_TRACE(std::string(sample) + ", " + c.m_Name);
			const std::string	baked = m_Root + "/" + sample + "_" + c.m_Name + ".qwb";
			QwHost::SBakeOptions	options;
			options.m_SourcePath = source.c_str();
			options.m_OutPath = baked.c_str();
			options.m_KeepSource = c.m_KeepSource;
			QwTest::CCapturedStream	out, errors;
			ASSERT_EQ(QwHost::BakeEffect(options, out.File(), errors.File()), 0) << errors.Text();
			EXPECT_EQ(errors.Text(), "");
			const CPlay	play = _Play(baked);
			ASSERT_EQ(play.size(), kFrames);
			for (u32 f = 0; f < kFrames; ++f)
				EXPECT_EQ(play[f], reference[f]) << "frame " << f;
		}
	}
}

// Every sample with an editor's comment node (CEditorNodeComment, a class
// the runtime does not know, which the reader drops) listed among the nodes
// of each of its graphs, templates' graphs too, and a connection of its
// first connected pin to a pin the file does not hold, beside the live one.
// The play and the bake warn of each entry left empty, naming the file, the
// graph or the pin and the field, and say nothing else; the source plays as
// the sample does, and so does its bake.
TEST_F(HostBake, AnEditorsNodeInEveryGraphAndAStaleConnectionPlayAndBakeAsTheSample)
{
	const std::vector<std::string>	samples = _SampleNames();
	ASSERT_GE(samples.size(), 6u) << "the samples folder " << _SamplesDir();
	// The samples' folder whole (materials, the files layers load), the
	// sources then edited in place.
	const std::string	edited = m_Root + "/edited";
	std::error_code		ec;
	std::filesystem::copy(_SamplesDir(), edited, std::filesystem::copy_options::recursive, ec);
	ASSERT_FALSE(ec) << ec.message();
	const auto	leftEmpty = [](const std::string &uid, const std::string &field, const std::string &object, const std::string &file)
	{
		return "qw_host: warning: Unresolved object UID=" + uid + ": field \"" + field + "\" of " + object + " in \"" + file +
			   "\" links no object of the file (the link is left empty)";
	};
	const auto	lines = [](const std::string &text)
	{
		std::multiset<std::string>	set;
		std::istringstream			in(text);
		for (std::string line; std::getline(in, line); )
			set.insert(line);
		return set;
	};
	for (const std::string &sample : samples)
	{
		SCOPED_TRACE(sample);
		const std::string	name = sample + ".qwfx";
		std::string			text = QwHostCheck::ReadText(_SamplesDir() + "/" + name);
		std::string			comments;
		std::multiset<std::string>	expected;
		u32					next = 0x7EC00001;
		static const std::string	kGraph = "\nCParticleNodeGraph\t$", kNodes = "\tNodes = {\n", kConnected = "\tConnectedPins = {\n";
		for (size_t at = text.find(kGraph); at != std::string::npos; at = text.find(kGraph, at + 1))
		{
			const std::string	graph = text.substr(at + kGraph.size(), 8);
			const size_t		nodes = text.find(kNodes, at);
			ASSERT_LT(nodes, text.find("\n}\n", at)) << "graph $" << graph << " lists no nodes";
			char	uid[16];
			snprintf(uid, sizeof(uid), "%08X", unsigned(next++));
			ASSERT_EQ(text.find(std::string("$") + uid), std::string::npos) << uid;
			text.insert(nodes + kNodes.size(), std::string("\t\t\"$") + uid + "\",\n");
			comments += std::string("CEditorNodeComment\t$") + uid + "\n{\n\tText = \"a note\";\n}\n";
			expected.insert(leftEmpty(uid, "Nodes", "CParticleNodeGraph $" + graph, name));
		}
		ASSERT_FALSE(comments.empty()) << "no graph";
		const size_t	connected = text.find(kConnected);
		ASSERT_NE(connected, std::string::npos);
		ASSERT_EQ(text.find("$7EC0FFFF"), std::string::npos);
		const size_t	pin = text.rfind("\n}\n", connected) + 3;
		const std::string	header = text.substr(pin, text.find('\n', pin) - pin);		// "CParticleNodePinOut\t$00000111"
		text.insert(connected + kConnected.size(), "\t\t\"$7EC0FFFF\",\n");
		expected.insert(leftEmpty("7EC0FFFF", "ConnectedPins", header.substr(0, header.find('\t')) + " " + header.substr(header.find('\t') + 1), name));
		ASSERT_TRUE(QwHostCheck::WriteText(edited + "/" + name, text + comments));

		const CPlay	reference = _Play(_SamplesDir() + "/" + name);
		ASSERT_EQ(reference.size(), kFrames);
		std::string	said;
		const CPlay	play = _Play(edited + "/" + name, &said);
		EXPECT_EQ(lines(said), expected) << said;
		ASSERT_EQ(play.size(), kFrames);
		for (u32 f = 0; f < kFrames; ++f)
			EXPECT_EQ(play[f], reference[f]) << "frame " << f;

		const std::string		source = edited + "/" + name;
		const std::string		baked = edited + "/" + sample + ".qwb";
		QwHost::SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = baked.c_str();
		QwTest::CCapturedStream	out, errors;
		ASSERT_EQ(QwHost::BakeEffect(options, out.File(), errors.File()), 0) << errors.Text();
		EXPECT_EQ(lines(errors.Text()), expected) << errors.Text();
		const CPlay	bakedPlay = _Play(baked, &said);
		EXPECT_EQ(said, "");
		ASSERT_EQ(bakedPlay.size(), kFrames);
		for (u32 f = 0; f < kFrames; ++f)
			EXPECT_EQ(bakedPlay[f], reference[f]) << "frame " << f << " of the bake";
	}
}

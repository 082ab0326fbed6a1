// The vector-field resource handler (shared fields per path, its failure
// lines, reloads, conversion of every cached field to a new global frame
// between the field's two notifications) and the file-backed Turbulence
// sampler that loads its field through a resource manager.
#include "ps_resource_handlers.h"
#include "ps_samplers_vectorfield.h"
#include "ps_particles.h"
#include "vector_field_file.h"
#include "hbo_fake_file_system.h"

#include "kr_log.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using QwVectorFieldTest::SFileHeader;

	const char	kPath[] = "fields/wind.qwvf";

	class CLines : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass() && level == LogLevel_Error)
				m_Lines.push_back(text);
		}
		std::vector<std::string>	Take() { std::lock_guard<std::mutex> lock(m_Lock); std::vector<std::string> l; l.swap(m_Lines); return l; }

	private:
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	// Paths are read as given (no packs are mounted in the fake file system).
	class CDirectHandler : public CResourceHandlerVectorField
	{
	public:
		explicit CDirectHandler(IFileSystem *fs) : CResourceHandlerVectorField(fs) {}
		CRefCountedObject	*Load(CResourceManager *, u32 typeId, const CString &path, bool, const SResourceLoadControl &control, CMessageStream &messages) override
		{
			return IsType(typeId) ? LoadFile(m_FileSystem, SFilePackPath(nullptr, path), control, messages) : nullptr;
		}
		bool	ReloadPath(const char *path) { return ReloadFile(m_FileSystem, SFilePackPath(nullptr, CString(path))); }
	};

	// A 2³ Fp32 field whose every vector is (1, 2, 3), saved in frame 0.
	std::string	ConstantFile(bool oneByteShort = false)
	{
		SFileHeader	h;
		std::string	payload(size_t(h.PayloadSize()), '\0');
		for (size_t i = 0; i < payload.size() / 4; ++i)
		{
			const float	v = float(i % 3 + 1);
			std::memcpy(&payload[i * 4], &v, 4);
		}
		std::string	bytes = h.Bytes(payload);
		if (oneByteShort)
			bytes.pop_back();
		return bytes;
	}

	class VectorFieldHandler : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
			m_Handler = std::make_unique<CDirectHandler>(&m_Fs);
			ASSERT_TRUE(m_Handler->Setup());
			m_Log = Mem::New<CLines>();
			ASSERT_NE(m_Log, nullptr);
			CLog::AddListener(m_Log.Get());
		}
		void	TearDown() override
		{
			CLog::RemoveListener(m_Log.Get());
			CCoordinateFrame::SetGlobalFrame(m_SavedFrame);
		}

		CVectorField	*Load(const char *path, bool keepFailed)
		{
			CMessageStream	messages;
			return m_Handler->LoadFile(&m_Fs, SFilePackPath(nullptr, CString(path)), SResourceLoadControl(false, keepFailed), messages);
		}
		static std::string	Line(const char *verb, const char *path) { return std::string("[RESOURCE] : Failed ") + verb + " vector-field resource \"" + path + "\""; }

		ECoordinateFrame				m_SavedFrame = CCoordinateFrame::GlobalFrame();
		QwHboTest::CFakeFileSystem		m_Fs;
		std::unique_ptr<CDirectHandler>	m_Handler;
		TRefPtr<CLines>					m_Log;
	};

	TEST_F(VectorFieldHandler, SharesFieldsAndLogsFailedLoads)
	{
		m_Fs.Put(kPath, ConstantFile());
		m_Fs.Put("fields/short.qwvf", ConstantFile(true));
		CVectorField	*field = Load(kPath, false);
		ASSERT_NE(field, nullptr);
		EXPECT_FALSE(field->Empty());
		EXPECT_EQ(Load(kPath, false), field);
		EXPECT_EQ(m_Handler->LoadCount(CString(kPath)), 2u);
		EXPECT_TRUE(m_Log->Take().empty());

		// One byte short: the reader refuses it and the handler says so; kept
		// failed, an empty field is cached.
		EXPECT_EQ(Load("fields/short.qwvf", false), nullptr);
		EXPECT_EQ(m_Log->Take(), std::vector<std::string>{ Line("loading", "fields/short.qwvf") });
		CVectorField	*kept = Load("fields/short.qwvf", true);
		ASSERT_NE(kept, nullptr);
		EXPECT_TRUE(kept->Empty());
		EXPECT_EQ(m_Handler->CachedCount(), 2u);

		m_Handler->Unload(nullptr, TResourceRouter<CVectorField>::ResourceTypeID(), field);
		m_Handler->Unload(nullptr, TResourceRouter<CVectorField>::ResourceTypeID(), field);
		m_Handler->Unload(nullptr, TResourceRouter<CVectorField>::ResourceTypeID(), kept);
		EXPECT_EQ(m_Handler->CachedCount(), 0u);
	}

	// Records the frame each notification sees.
	struct SFrameProbe
	{
		void	Changing(CVectorField *f) { m_Seen.push_back(std::string("changing:") + std::to_string(f->m_CoordinateFrame) + ":" + std::to_string(f->m_Dimensions.y())); }
		void	Changed(CVectorField *f) { m_Seen.push_back(std::string("changed:") + std::to_string(f->m_CoordinateFrame) + ":" + std::to_string(f->m_Dimensions.y())); }
		std::vector<std::string>	m_Seen;
	};

	TEST_F(VectorFieldHandler, GlobalFrameChangeConvertsEveryCachedField)
	{
		SFileHeader	h;
		h.m_Dims[1] = 4;	// 2 × 4 × 2: the exchange of y and z shows in the dimensions
		m_Fs.Put(kPath, h.Bytes(h.Payload()));
		CVectorField	*field = Load(kPath, false);
		CVectorField	*empty = Load("fields/missing.qwvf", true);
		ASSERT_NE(field, nullptr);
		ASSERT_NE(empty, nullptr);
		m_Log->Take();
		SFrameProbe		probe;
		typedef CVectorField::CListenerChain	CChain;
		ASSERT_TRUE(field->m_OnCoordinateFrameChanging.Add(CChain::Make<SFrameProbe, &SFrameProbe::Changing>(&probe)));
		ASSERT_TRUE(field->m_OnCoordinateFrameChanged.Add(CChain::Make<SFrameProbe, &SFrameProbe::Changed>(&probe)));

		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		const std::vector<std::string>	expected = { "changing:" + std::to_string(Right_Handed_Y_Up) + ":4", "changed:" + std::to_string(Right_Handed_Z_Up) + ":2" };
		EXPECT_EQ(probe.m_Seen, expected);
		EXPECT_EQ(field->m_Dimensions, CUint4(2u, 2u, 4u, 1u));
		EXPECT_EQ(empty->m_CoordinateFrame, Right_Handed_Z_Up);

		// A handler gone no longer follows the frame.
		field->m_OnCoordinateFrameChanging.Remove(CChain::Make<SFrameProbe, &SFrameProbe::Changing>(&probe));
		field->m_OnCoordinateFrameChanged.Remove(CChain::Make<SFrameProbe, &SFrameProbe::Changed>(&probe));
		const u32	listeners = CCoordinateFrame::GlobalFrameListenerCount();
		m_Handler = nullptr;
		EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), listeners - 1);
	}

	// The global frame is user frame 4, redefined in place: its id stays, its
	// axes move, and the cached fields follow the axes.
	TEST_F(VectorFieldHandler, RedefiningTheGlobalUserFrameConvertsCachedFields)
	{
		const SAxisSystem	savedAxes = CCoordinateFrame::AxisSystemOf(User_Frame_0);
		CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
		CCoordinateFrame::SetGlobalFrame(User_Frame_0);
		SFileHeader	h;
		h.m_Dims[1] = 4;
		m_Fs.Put(kPath, h.Bytes(h.Payload()));
		CVectorField	*field = Load(kPath, false);
		ASSERT_NE(field, nullptr);
		EXPECT_EQ(field->m_Dimensions, CUint4(2u, 4u, 2u, 1u));
		SFrameProbe		probe;
		typedef CVectorField::CListenerChain	CChain;
		ASSERT_TRUE(field->m_OnCoordinateFrameChanged.Add(CChain::Make<SFrameProbe, &SFrameProbe::Changed>(&probe)));

		// Z up, as frame 1: y and z trade places.
		CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Forward, Axis_Up);
		EXPECT_EQ(field->m_CoordinateFrame, User_Frame_0);
		EXPECT_EQ(field->DataAxes(), CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up));
		EXPECT_EQ(field->m_Dimensions, CUint4(2u, 2u, 4u, 1u));
		EXPECT_EQ(probe.m_Seen.size(), 1u);
		// The same definition again changes nothing and tells nobody.
		CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Forward, Axis_Up);
		EXPECT_EQ(probe.m_Seen.size(), 1u);
		EXPECT_EQ(field->m_Dimensions, CUint4(2u, 2u, 4u, 1u));

		field->m_OnCoordinateFrameChanged.Remove(CChain::Make<SFrameProbe, &SFrameProbe::Changed>(&probe));
		CCoordinateFrame::SetGlobalFrame(m_SavedFrame);
		CCoordinateFrame::SetUserFrame(User_Frame_0, savedAxes.m_Axes);
	}

	// The global frame changes while a file is read, outside the handler's
	// lock: the handler's walk cannot see the field yet, so the field is
	// converted as it is cached, for a first load and for every reload.
	TEST_F(VectorFieldHandler, AFrameChangeDuringTheReadIsCaughtUpWhenCached)
	{
		SFileHeader	h;
		h.m_Dims[1] = 4;
		const std::string	bytes = h.Bytes(h.Payload());
		m_Fs.Put(kPath, bytes);
		bool	flip = false;
		m_Fs.m_OnReadClosed = [&](const std::string &)
		{
			if (!flip)
				return;
			flip = false;
			CCoordinateFrame::SetGlobalFrame(CCoordinateFrame::GlobalFrame() == Right_Handed_Y_Up ? Right_Handed_Z_Up : Right_Handed_Y_Up);
		};
		// Each step reads the file once, in the frame of its start, and answers
		// the field it filled (null when it is not the one expected).
		struct SStep { const char *m_Name; std::function<CVectorField*()> m_Run; };
		CVectorField	*held = nullptr;
		CVectorField	*late = nullptr;
		const char		kLate[] = "fields/late.qwvf";
		const SStep	steps[] =
		{
			{ "first load", [&] { return held = Load(kPath, false); } },
			{ "forced reload", [&]
				{
					CMessageStream	m;
					return m_Handler->LoadFile(&m_Fs, SFilePackPath(nullptr, CString(kPath)), SResourceLoadControl(true, false), m) == held ? held : nullptr;
				} },
			{ "changed file", [&] { return m_Handler->ReloadPath(kPath) ? held : nullptr; } },
			{ "refill of a kept failure", [&]
				{
					// The file is missing first: an empty field is kept for the path.
					flip = false;
					late = Load(kLate, true);
					m_Fs.Put(kLate, bytes);
					flip = true;
					return late != nullptr && Load(kLate, true) == late ? late : nullptr;
				} },
		};
		for (const SStep &step : steps)
		{
			flip = true;
			CVectorField	*field = step.m_Run();
			ASSERT_NE(field, nullptr) << step.m_Name;
			EXPECT_FALSE(flip) << step.m_Name << ": the file was read";
			const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
			EXPECT_EQ(field->m_CoordinateFrame, global) << step.m_Name;
			EXPECT_EQ(field->DataAxes(), CCoordinateFrame::AxisSystemOf(global)) << step.m_Name;
			EXPECT_EQ(field->m_Dimensions, global == Right_Handed_Z_Up ? CUint4(2u, 2u, 4u, 1u) : CUint4(2u, 4u, 2u, 1u)) << step.m_Name;
		}
		m_Fs.m_OnReadClosed = nullptr;
		m_Log->Take();
	}

	TEST_F(VectorFieldHandler, FileSamplerFollowsDeletionRestorationAndFrames)
	{
		m_Fs.Put(kPath, ConstantFile());
		CResourceManager	manager(&m_Fs);
		ASSERT_TRUE(manager.Mapper().RegisterHandler<CVectorField>(m_Handler.get()));
		SParticleDeclaration::SSampler	entry{ CString(kPath), u32(SParticleDeclaration::SSampler::SamplerType_VectorField) };
		PParticleSamplerCPU				made;
		CParticleSamplerCPU_Turbulence::Create(made, nullptr, kInvalidIndex, entry, &manager);
		ASSERT_NE(made, nullptr);
		TRefPtr<CParticleSamplerCPU_Turbulence>	sampler = static_cast<CParticleSamplerCPU_Turbulence*>(made.Get());
		made = nullptr;
		ASSERT_NE(sampler->m_VectorField, nullptr);
		EXPECT_EQ(m_Handler->LoadCount(CString(kPath)), 1u);
		EXPECT_EQ(sampler->SamplerDescriptor(), sampler->m_GridDescriptor.Get());
		EXPECT_EQ(sampler->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_Turbulence));

		auto	sample = [&]()
		{
			const CFloat3	p(0.5f);
			CFloat3			out(-9.0f);
			sampler->SampleBatch(nullptr, TStridedMemoryView<CFloat3>(&out, 1), TStridedMemoryView<const CFloat3>(&p, 1), nullptr);
			return out;
		};
		EXPECT_EQ(sample(), CFloat3(1.0f, 2.0f, 3.0f));

		// The file goes away: the broadcast empties the field and the sampler reads zeros.
		m_Fs.FileDelete(CString(kPath), false);
		EXPECT_FALSE(m_Handler->ReloadPath(kPath));
		EXPECT_EQ(m_Log->Take(), std::vector<std::string>{ Line("reloading", kPath) });
		EXPECT_TRUE(sampler->m_VectorField->Empty());
		EXPECT_TRUE(sampler->Empty());
		EXPECT_EQ(sample(), CFloat3(0.0f));
		m_Fs.Put(kPath, ConstantFile());
		EXPECT_TRUE(m_Handler->ReloadPath(kPath));
		EXPECT_EQ(sample(), CFloat3(1.0f, 2.0f, 3.0f));

		// A new global frame converts the cached field, and the sampler's
		// descriptor follows the converted vectors.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		EXPECT_EQ(sample(), CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, CFloat3(1.0f, 2.0f, 3.0f)));

		// The sampler's end gives its load back.
		sampler = nullptr;
		EXPECT_EQ(m_Handler->CachedCount(), 0u);

		// Without a manager, or for a file that does not load, the sampler
		// exists and samples zeros.
		for (CResourceManager *m : { static_cast<CResourceManager*>(nullptr), &manager })
		{
			SParticleDeclaration::SSampler	missing{ CString("fields/none.qwvf"), u32(SParticleDeclaration::SSampler::SamplerType_VectorField) };
			CParticleSamplerCPU_Turbulence::Create(made, nullptr, kInvalidIndex, missing, m);
			ASSERT_NE(made, nullptr);
			sampler = static_cast<CParticleSamplerCPU_Turbulence*>(made.Get());
			made = nullptr;
			EXPECT_TRUE(sampler->Empty());
			EXPECT_EQ(sample(), CFloat3(0.0f));
			sampler = nullptr;
		}
		m_Log->Take();
		EXPECT_EQ(m_Handler->CachedCount(), 0u);
		manager.Mapper().UnregisterHandler<CVectorField>(m_Handler.get());
	}
}

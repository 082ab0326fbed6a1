// The CPU image sampler tests' helpers: images of given texels, inline
// samplers loading them through the fixture's resource manager, descriptors
// bound by hand to a container, a log listener, and calls of the bindings.
#pragma once

#include "image_resource_test.h"
#include "ps_sampler_test_context.h"

#include "ps_scripts_cpu.h"
#include "eu_particle_random.h"
#include "kr_log.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace QwSamplersTest
{
	typedef CParticleSamplerDescriptor_Image_Default	CImageDesc;
	typedef TStridedMemoryView<const CFloat2>			CUVIn;

	// An image of w x h texels of `bytes` bytes each, in row order.
	inline PImage	TexelImage(u32 format, u32 w, u32 h, const void *texels, u32 bytes)
	{
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(w * h * bytes, 16);
		memcpy(buffer->Data(), texels, w * h * bytes);
		image->m_Frames.Resize(1);
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(w, h, 1), buffer));
		return image;
	}

	inline PImage	LumImage(u32 w, u32 h, const std::vector<float> &values) { return TexelImage(CImage::Format_Fp32Lum, w, h, values.data(), 4); }
	inline PImage	GreyImage(u32 w, u32 h, const std::vector<u8> &grey)
	{
		std::vector<u8>	bgra;
		for (u8 g : grey)
			bgra.insert(bgra.end(), { g, g, g, 0xFF });
		return TexelImage(CImage::Format_BGRA8, w, h, bgra.data(), 4);
	}

	// A descriptor over its own container: the image sampler set up from the
	// image (bit 4), the density built from it (bit 8), as an inline sampler
	// would; atlas rectangles optional (each gets a density table).
	struct SBoundImage
	{
		CImageSamplerContainer		m_Container;
		PParticleSamplerDescriptor_Image_Default	m_Desc;
		std::vector<CFloat4>		m_Rects;

		explicit SBoundImage(const PImage &image, u32 usage = 12, std::vector<CFloat4> rects = {}, u32 algorithm = 0) : m_Rects(std::move(rects))
		{
			m_Container.m_Surface = CImageSurface(image->m_Frames[0].m_Maps[0], image->m_Format);
			if ((usage & 4) != 0)
				m_Container.m_ImageSampler.SetupFromSurface(m_Container.m_Surface);
			if ((usage & 8) != 0)
			{
				SImageDensitySettings	settings;
				settings.m_DecodeSRGB = false;
				settings.m_Algorithm = algorithm;
				settings.m_SubRects = m_Rects.empty() ? nullptr : m_Rects.data();
				settings.m_SubRectCount = u32(m_Rects.size());
				m_Container.m_DensityData.Build(m_Container.m_Surface, settings);
			}
			m_Desc = Mem::New<CImageDesc>(nullptr);
			m_Desc->m_Dimensions = CUint2(m_Container.m_Surface.m_Size.x(), m_Container.m_Surface.m_Size.y());
			m_Desc->m_ImageSampler = &m_Container.m_ImageSampler;
			m_Desc->m_AtlasRects = TMemoryView<const CFloat4>(m_Rects.data(), u32(m_Rects.size()));
			m_Desc->SetupSamplingData(m_Container.m_DensityData);
		}
	};

	// A sampler whose own descriptor is the given one.
	inline PParticleSamplerCPU_Texture	SamplerOver(const PParticleSamplerDescriptor &desc, u32 samplerIndex = kInvalidIndex)
	{
		PParticleSamplerCPU_Texture	s = Mem::New<CParticleSamplerCPU_Texture>(nullptr, nullptr, samplerIndex, 12u);
		s->m_SamplerDescriptor = desc;
		return s;
	}

	// Keeps the particles library's log lines.
	class CLogLines : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::vector<std::string>	Take() { std::lock_guard<std::mutex> lock(m_Lock); std::vector<std::string> l; l.swap(m_Lines); return l; }
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	class CpuImageTest : public ImageResourceTest
	{
	protected:
		void	SetUp() override
		{
			ImageResourceTest::SetUp();
			m_Log = Mem::New<CLogLines>();
			CLog::AddListener(m_Log.Get());
		}
		void	TearDown() override
		{
			CLog::RemoveListener(m_Log.Get());
			m_Log = nullptr;
			ImageResourceTest::TearDown();
		}

		// An inline sampler of the image at `path` with these usage flags.
		PParticleSamplerCPU_Texture	Inline(const char *path, u32 usage = 12)
		{
			SParticleDeclaration::SSampler	entry{ CString(path), SParticleDeclaration::SSampler::SamplerType_Image };
			entry.m_UsageFlags = usage;
			PParticleSamplerCPU	s;
			CParticleSamplerCPU_Texture::Create(s, nullptr, kInvalidIndex, entry, m_Manager.get());
			return static_cast<CParticleSamplerCPU_Texture*>(s.Get());
		}
		static CImageDesc	*Desc(const CParticleSamplerCPU_Texture &s) { return static_cast<CImageDesc*>(s.SamplerDescriptor()); }

		TRefPtr<CLogLines>	m_Log;
		CBindingTableScope	m_Bindings{ &ParticleScript::CPU::RegisterImageSamplerFunctions };
	};

	// Lane states for the random functions: lane i starts at seed + i.
	struct SLanes
	{
		std::vector<u32>		m_States;
		CParticleRandomContext	m_Random;
		explicit SLanes(u32 n, u32 seed = 1) : m_States(n)
		{
			for (u32 i = 0; i < n; ++i)
				m_States[i] = seed + i * 7919;
			m_Random = CParticleRandomContext(nullptr, m_States.data(), n);
		}
	};
}

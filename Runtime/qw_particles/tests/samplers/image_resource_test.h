// The image resource tests' fixture: a resource manager of its own whose
// image and atlas handlers hand out what a test put in memory, an object
// context over it and one file; imaging started for the conversions.
#pragma once

#include "samplers_test_support.h"

#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "im_imaging.h"
#include "qw_test_env.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace QwSamplersTest
{
	typedef CResourceDescriptor_Image	C;

	// Hands out the resources a test put in, by pack-relative path; a missing
	// path gives a new empty resource when the load asks for one, a path
	// flagged physical nothing (no file of the pack). Counts loads and unloads.
	class CMemoryHandler : public IResourceHandler
	{
	public:
		explicit CMemoryHandler(std::function<TRefPtr<CRefCountedObject>()> makeEmpty) : m_MakeEmpty(std::move(makeEmpty)) {}

		CRefCountedObject	*Load(CResourceManager *, u32, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &) override
		{
			const std::string	key(path.Str());
			++m_Loads;
			if (physical)
				return nullptr;
			auto	it = m_Items.find(key);
			if (it == m_Items.end())
			{
				if (!control.m_KeepFailed)
					return nullptr;
				it = m_Items.emplace(key, m_MakeEmpty()).first;
			}
			++m_Held;
			return it->second.Get();
		}
		void	Unload(CResourceManager *, u32, CRefCountedObject *) override { --m_Held; }

		std::map<std::string, TRefPtr<CRefCountedObject>>	m_Items;
		std::function<TRefPtr<CRefCountedObject>()>			m_MakeEmpty;
		int		m_Loads = 0;
		int		m_Held = 0;
	};

	inline PImage	MakeImage(u32 format, u32 w, u32 h, std::initializer_list<u8> texel = { 0x80, 0x80, 0x80, 0xFF })
	{
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		const u32	bytes = CImage::ComputeSurfaceSize(format, CUint3(w, h, 1));
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
		const u32	n = u32(texel.size());
		for (u32 i = 0; i < bytes; ++i)
			buffer->Data()[i] = texel.begin()[i % n];
		image->m_Frames.Resize(1);
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(w, h, 1), buffer));
		return image;
	}

	struct SRebuildCounter
	{
		int		m_Calls = 0;
		void	OnRebuilt(C *) { ++m_Calls; }
		void	Attach(C &desc) { desc.m_RebuildListeners.Add(C::CRebuildListeners::Make<SRebuildCounter, &SRebuildCounter::OnRebuilt>(this)); }
	};

	// Counts the announcements a node linking the descriptor hears.
	class CNotifyCounter : public HBO::IContextListener
	{
	public:
		void	OnFieldEvent(CBaseObject *object, const HBO::CFieldDefinition &, u32 event) override
		{
			if (object == m_Node && event == HBO::FieldEvent_Done)
				++m_Count;
		}
		CBaseObject	*m_Node = nullptr;
		int			m_Count = 0;
	};

	class ImageResourceTest : public SamplersTest
	{
	protected:
		void	SetUp() override
		{
			SamplersTest::SetUp();
			// The conversions read the gamma tables the imaging start-up fills.
			ASSERT_TRUE(CQWImaging::Startup(CQWImagingBase::Config()));
			m_Imaging = true;
			m_Manager = std::make_unique<CResourceManager>(nullptr);
			m_Images = std::make_unique<CMemoryHandler>([] { return TRefPtr<CRefCountedObject>(Mem::New<CImage>()); });
			m_Atlases = std::make_unique<CMemoryHandler>([] { return TRefPtr<CRefCountedObject>(Mem::New<CRectangleList>()); });
			ASSERT_TRUE(m_Manager->Mapper().RegisterHandler<CImage>(m_Images.get()));
			ASSERT_TRUE(m_Manager->Mapper().RegisterHandler<CRectangleList>(m_Atlases.get()));
			m_Context = std::make_unique<HBO::CContext>(m_Manager.get());
			m_ImageFile = m_Context->FindOrCreateFile(CString("tests/images.qwfx"));
			ASSERT_NE(m_ImageFile, nullptr);
		}
		void	TearDown() override
		{
			m_ImageFile->Unload();
			m_ImageFile = nullptr;
			EXPECT_EQ(m_Images->m_Held, 0) << "every image load handed back";
			EXPECT_EQ(m_Atlases->m_Held, 0) << "every atlas load handed back";
			m_Context.reset();
			m_Manager.reset();
			if (m_Imaging)
				CQWImaging::Shutdown();
			SamplersTest::TearDown();
		}

		TRefPtr<C>	NewDesc(const char *texture = "images/a.tst")
		{
			TRefPtr<C>	desc = HBO::CContext::NewObject<C>(m_ImageFile.Get());
			EXPECT_NE(desc, nullptr);
			if (desc != nullptr && texture != nullptr)
				Set(*desc, "TextureResource", CString(texture));
			return desc;
		}
		void	PutImage(const char *path, const PImage &image) { m_Images->m_Items[path] = image.Get(); }
		template<typename T>
		static void	Set(C &desc, const char *field, const T &value) { ASSERT_TRUE(desc.SetField(C::FindFieldIndex(field), &value)) << field; }
		static CParticleSamplerDescriptor_Image_Default	*Sampler(const C &desc) { return static_cast<CParticleSamplerDescriptor_Image_Default*>(desc.m_SamplerDescriptor.Get()); }

		std::unique_ptr<CResourceManager>	m_Manager;
		std::unique_ptr<CMemoryHandler>		m_Images;
		std::unique_ptr<CMemoryHandler>		m_Atlases;
		std::unique_ptr<HBO::CContext>		m_Context;
		PBaseObjectFile						m_ImageFile;
		bool								m_Imaging = false;
	};
}

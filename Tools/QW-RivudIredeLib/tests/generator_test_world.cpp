/*
 * Starts the libraries a generator test needs, then turns text and pixel arrays into pack files
 * and surfaces back into plain vectors. The fixture's library member is constructed before the
 * world, handler and codec members, so it is destroyed after them. Set-up registers the image
 * handler and then installs the codec; tear-down undoes this in reverse.
 */
#include "generator_test_world.h"

#include "im_imaging.h"
#include "ge_revududuzu.h"
#include "eu_engine_utils.h"
#include "hbo_module.h"
#include "ps_particles.h"
#include "pt_particles_toolbox.h"

#include <cstring>

namespace QwBakerTest
{
	CGeneratorLibraries::CGeneratorLibraries()
	{
		// The chain stops at the first start that fails, leaving m_Ok false; SetUp asserts on it
		// before using the world.
		m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && EngineUtils::Startup(CQWEngineUtilsBase::Config()) &&
			   CQWImaging::Startup(CQWImagingBase::Config()) && CQWRevududuzu::Startup(CQWRevududuzuBase::Config()) &&
			   CQWParticles::Startup(CQWParticlesBase::Config()) && ParticlesToolbox::Startup() && RegisterBakerClasses();
	}

	CGeneratorLibraries::~CGeneratorLibraries()
	{
		// Reverse of the start order, so each library goes down before those started ahead of it.
		UnregisterBakerClasses();
		ParticlesToolbox::Shutdown();
		CQWParticles::Shutdown();
		CQWRevududuzu::Shutdown();
		CQWImaging::Shutdown();
		EngineUtils::Shutdown();
		BaseObject::Shutdown();
	}

	void	CGeneratorTest::SetUp()
	{
		ASSERT_TRUE(m_Libraries.m_Ok);
		m_Images = std::make_unique<CResourceHandlerImage>(&m_World.FileSystem());
		ASSERT_TRUE(m_Images->Setup());
		ASSERT_TRUE(m_World.Context().ResourceManager()->Mapper().RegisterHandler<CImage>(m_Images.get()));
		m_CodecScope = std::make_unique<QwImagingTest::CScopedCodec>(m_Codec);
	}

	void	CGeneratorTest::TearDown()
	{
		m_CodecScope.reset();
		// GoogleTest runs TearDown even after a fatal assertion in SetUp, so the handler may not
		// have been created.
		if (m_Images != nullptr)
			m_World.Context().ResourceManager()->Mapper().UnregisterHandler<CImage>(m_Images.get());
	}

	PBaseObjectFile	CGeneratorTest::LoadObjectFile(const std::string &path, const std::string &objects)
	{
		m_World.Write(path, "Version = 2.0.0.1;\n" + objects);
		CMessageStream	messages;
		return m_World.Context().LoadFileFromPath(CString(path.c_str()), true, nullptr, &messages);
	}

	void	CGeneratorTest::WriteImage(const std::string &path, u32 format, u32 w, u32 h, const std::vector<u8> &pixels, u32 d)
	{
		const std::vector<u8>	bytes = QwImagingTest::CTestCodec::Encode(format, w, h, d, pixels);
		m_World.Write(path, std::string(bytes.begin(), bytes.end()));
	}

	void	CGeneratorTest::WriteFp32Image(const std::string &path, u32 w, u32 h, const std::vector<CFloat4> &texels)
	{
		std::vector<u8>	pixels(texels.size() * sizeof(CFloat4));
		memcpy(pixels.data(), static_cast<const void*>(texels.data()), pixels.size());
		WriteImage(path, CImage::Format_Fp32RGBA, w, h, pixels);
	}

	std::string	ObjectText(const char *className, u32 uid, const std::string &fields)
	{
		char	header[96];
		// A uid of 1 is written as $00000001. The fixed text takes 13 characters, so class names
		// beyond 82 would be cut short.
		snprintf(header, sizeof(header), "%s\t$%08X\n{\n", className, uid);
		return header + fields + "}\n";
	}

	std::vector<u8>	Bytes(const CImageSurface &surface)
	{
		if (surface.m_RawData == nullptr)
			return {};
		const u8	*data = surface.m_RawData->Data();
		return std::vector<u8>(data, data + surface.ByteSize());
	}

	std::vector<CFloat4>	Texels(const CImageSurface &surface)
	{
		std::vector<CFloat4>	out;
		if (surface.m_RawData == nullptr || surface.m_Format != CImage::Format_Fp32RGBA)
			return out;
		// Other formats have returned empty by now, so the bytes can be read as whole CFloat4
		// texels.
		const CFloat4	*t = reinterpret_cast<const CFloat4*>(surface.m_RawData->Data());
		out.assign(t, t + surface.ByteSize() / sizeof(CFloat4));
		return out;
	}

	CImageSurface	Face(const CImage &image, u32 face)
	{
		// The caller must pass an image with a frame and a face below its map count; neither is
		// checked here.
		return CImageSurface(image.m_Frames[0].m_Maps[face], image.m_Format);
	}

	CImageSurface	NewSurface(u32 format, const CUint3 &size)
	{
		const u32	bytes = CImage::ComputeSurfaceSize(format, size);
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
		// If allocation fails, the surface is still returned with a null buffer, which Bytes and
		// Texels read as empty.
		if (buffer != nullptr && bytes != 0)
			memset(buffer->Data(), 0, bytes);
		return CImageSurface(size, buffer, format);
	}
}

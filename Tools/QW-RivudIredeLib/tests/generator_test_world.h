// What the generator and trimmer tests share: every library the generators
// reach (imaging for conversions and image resources, the geometry library
// for skeletons and the mesh codec handler, the toolbox for the animation
// classes), a pack world whose resource manager serves images of the "tst"
// test codec, generator files written as text, and surfaces read back.
#pragma once

#include "baker_test_world.h"

#include "RivudIrede_AssetGeneratorTexture.h"

#include "im_resource.h"
#include "im_test_codec.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include <memory>
#include <string>
#include <vector>

namespace QwBakerTest
{
	// Base objects, engine utilities, imaging, geometry, particles, the
	// toolbox and the baker's classes, for one test.
	class CGeneratorLibraries
	{
	public:
		CGeneratorLibraries();
		~CGeneratorLibraries();
		bool	m_Ok = false;
	};

	class CGeneratorTest : public ::testing::Test
	{
	protected:
		void	SetUp() override;
		void	TearDown() override;

		// Writes "Version = 2.0.0.1;\n" and the objects' text at the pack path
		// and loads it; the first object of class T, or null.
		template<typename T>
		T		*LoadGenerator(const std::string &path, const std::string &objects)
		{
			const PBaseObjectFile	file = LoadObjectFile(path, objects);
			return file != nullptr ? HBO::Cast<T>(file->FindFirstObjectOfKind(T::m_Handler).Get()) : nullptr;
		}
		PBaseObjectFile	LoadObjectFile(const std::string &path, const std::string &objects);
		// A "tst" image file in the pack.
		void	WriteImage(const std::string &path, u32 format, u32 w, u32 h, const std::vector<u8> &pixels, u32 d = 1);
		void	WriteFp32Image(const std::string &path, u32 w, u32 h, const std::vector<CFloat4> &texels);

		CGeneratorLibraries						m_Libraries;
		CBakeWorld								m_World;
		std::unique_ptr<CResourceHandlerImage>	m_Images;
		QwImagingTest::CTestCodec				m_Codec;
		std::unique_ptr<QwImagingTest::CScopedCodec>	m_CodecScope;
	};

	// An object of a class with its fields as text: "<Class>\t$<uid>\n{\n<fields>}\n".
	std::string	ObjectText(const char *className, u32 uid, const std::string &fields);

	// A surface's bytes, and its texels as floats.
	std::vector<u8>			Bytes(const CImageSurface &surface);
	std::vector<CFloat4>	Texels(const CImageSurface &surface);
	// Map `face` of the image's first frame as a surface of its format.
	CImageSurface			Face(const CImage &image, u32 face = 0);
	// A surface of the format and size with a fresh, zeroed buffer.
	CImageSurface			NewSurface(u32 format, const CUint3 &size);
}

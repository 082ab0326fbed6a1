// The font oven: its road, its output name and the writing of the
// font-metrics file.
#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Cookery.h"

#include "hbo_class_definition.h"
#include "kr_message_stream.h"
#include "kr_path.h"

namespace Flarewisp
{
	// Bakes a font file into a text file of metrics with the extension .qwfm. A target arrives at
	// _ProduceTarget, which hands its two paths to ProduceFontMetrics. That one loads the whole
	// font, has FontMetricsBake build the text in memory and opens the output only once the text
	// is complete. The configuration class registers no fields of its own.
	HBO::CClassDefinition	*COvenBakeConfig_Font::BuildClassDefinition(COvenBakeConfig_Font *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<COvenBakeConfig_Font>("COvenBakeConfig_Font"), p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_Font)

	CString	COven_Font::GetOutputPath(const CString &sourceFileName)
	{
		return BakeRoad::WithExtension(sourceFileName, CStringView(".qwfm"));
	}

	CBakeRoadOven::SRoad	COven_Font::_Road() const
	{
		return SRoad{ .m_Kind = "Font", .m_ApplyGlobalCommandLines = false, .m_UseCachedOutput = true };
	}

	bool	COven_Font::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		return ProduceFontMetrics(target.m_SourcePath, target.m_OutputPath, messages);
	}

	bool	COven_Font::ProduceFontMetrics(const CString &sourcePath, const CString &outputPath, CMessageStream &messages)
	{
		IFileSystem		*fileSystem = m_Cookery->FileSystem();
		u32				size = 0;
		// A missing file system and a failed load both leave font null, so the one test of ok
		// below covers both.
		u8				*font = fileSystem != nullptr ? fileSystem->Bufferize(sourcePath, &size, false) : nullptr;
		bool			ok = font != nullptr;
		TArray<char>	text;
		if (!ok)
			messages.Error("[Font] couldn't load font file \"%s\"", sourcePath.Str());
		else
		{
			ok = FontMetricsBake::BuildText(font, size, sourcePath, text, messages);
			Mem::_RawFree(font);
		}
		if (ok)
		{
			// Created by the road already, unless it runs this step alone.
			fileSystem->CreateDirectoryChainIFN(CString(CFilePath::DirectoryView(outputPath.View())), true);
			PFileStream	stream = fileSystem->OpenStream(outputPath, Open_Write, true);
			if (stream == nullptr)
			{
				messages.Error("[Font] couldn't open qwfm font file for writing: \"%s\"", outputPath.Str());
				ok = false;
			}
			else
			{
				// A short write counts as a failure: with 500 characters to write and 499 written,
				// ok turns false and the partial file is deleted below, after the stream is
				// closed.
				if (stream->Write(text.Data(), text.Count()) != text.Count())
				{
					messages.Error("[Font] couldn't write to \"%s\"", outputPath.Str());
					ok = false;
				}
				stream->Close();
			}
		}
		// No metrics of another version of the font stay behind.
		if (!ok && fileSystem != nullptr)
			fileSystem->FileDelete(outputPath, true);
		return ok;
	}
}

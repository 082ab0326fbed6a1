/*
 * Reads the command line into an SHostOptions, prints the usage and builds the names of frame
 * files. ParseCommandLine finds each word in the kOptions table, takes the following word as its
 * value when the row asks for one, and has _Store convert and range-check it. Rules between
 * options are checked once the whole line is read, since options come in any order. The results
 * gather in a local structure copied out on success, so a usage error leaves the caller's
 * structure as it was. Paths are kept as pointers into argv, which must outlive the options.
 */
#include "host_options.h"

#include "host_camera.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace QwHost
{
	namespace
	{
		// Decimal digits only, no sign or space, at most `max`.
		bool	_ParseCount(const char *text, u32 min, u32 max, u32 &out)
		{
			// Checking against max after each digit keeps the value small enough that the next
			// multiplication cannot overflow 64 bits, however long the text. With max 4096,
			// "40960" reaches 4096, then 40960, and is refused there. Leading zeros pass: "007" is
			// 7.
			u64		value = 0;
			if (*text == '\0')
				return false;
			for (const char *c = text; *c != '\0'; ++c)
			{
				if (*c < '0' || *c > '9')
					return false;
				value = value * 10 + u64(*c - '0');
				if (value > max)
					return false;
			}
			if (value < min)
				return false;
			out = u32(value);
			return true;
		}

		// A finite float filling [begin, end) exactly. The options are read
		// before the kernel boots (its text tables are filled then), so this is
		// the C library's reader, in the C locale the host never leaves.
		bool	_ParseFloat(const char *begin, const char *end, float &out)
		{
			char		text[64];
			const size_t	length = size_t(end - begin);
			// strtof would skip leading white space, so it is refused here. The cast keeps a byte
			// above 127 from reaching isspace as a negative value.
			if (length == 0 || length >= sizeof(text) || isspace(u8(*begin)))
				return false;
			memcpy(text, begin, length);
			text[length] = '\0';
			char		*stop = nullptr;
			errno = 0;
			const float	value = strtof(text, &stop);
			// Stopping short refuses "1.5s", ERANGE refuses "1e50", and the finite test refuses
			// "inf" and "nan", which strtof reads without an error.
			if (stop != text + length || errno == ERANGE || !std::isfinite(value))
				return false;
			out = value;
			return true;
		}

		// `count` floats separated by `separator`.
		bool	_ParseFloats(const char *text, char separator, float *out, u32 count)
		{
			const char	*begin = text;
			for (u32 k = 0; k < count; ++k)
			{
				// The last number runs to the end of the text, so a surplus one is caught by
				// _ParseFloat: for three floats, "1,2,3,4" leaves "3,4", where strtof stops at the
				// comma. Too few, as in "1,2", find no second separator.
				const char	*end = k + 1 < count ? strchr(begin, separator) : begin + strlen(begin);
				if (end == nullptr || !_ParseFloat(begin, end, out[k]))
					return false;
				begin = end + 1;
			}
			return true;
		}

		enum EOption
		{
			Option_LogFile,
			Option_Play,
			Option_Bake,
			Option_KeepSource,
			Option_Out,
			Option_Frames,
			Option_Dt,
			Option_Size,
			Option_Camera,
			Option_LookAt,
			Option_Fov,
			Option_Workers,
			Option_Stats,
		};

		// A non-null m_Value makes ParseCommandLine consume the next argument, and its text
		// completes the "needs" messages.
		struct SOptionDesc
		{
			const char	*m_Name;
			EOption		m_Option;
			const char	*m_Value;		// what the value must be, null for a switch
		};

		// A row's position is also its index in ParseCommandLine's `seen`. The ranges in the texts
		// are written by hand, so they have to change together with the limits in SPlayOptions.
		const SOptionDesc	kOptions[] =
		{
			{ "--logfile", Option_LogFile, nullptr },
			{ "--play", Option_Play, "an effect file" },
			{ "--bake", Option_Bake, "an effect source" },
			{ "--keep-source", Option_KeepSource, nullptr },
			{ "--out", Option_Out, "a folder (--play) or a file (--bake)" },
			{ "--frames", Option_Frames, "a whole number from 1 to 1000000" },
			{ "--dt", Option_Dt, "a number of seconds above 0" },
			{ "--size", Option_Size, "WxH, each from 1 to 4096" },
			{ "--camera", Option_Camera, "three numbers x,y,z" },
			{ "--look-at", Option_LookAt, "three numbers x,y,z" },
			{ "--fov", Option_Fov, "degrees above 0 and below 180" },
			{ "--workers", Option_Workers, "a whole number from 1 to 256" },
			{ "--stats", Option_Stats, nullptr },
		};

		const SOptionDesc	*_Find(const char *name)
		{
			for (const SOptionDesc &d : kOptions)
			{
				if (strcmp(name, d.m_Name) == 0)
					return &d;
			}
			return nullptr;
		}

		// False when `value` does not fit the option.
		bool	_Store(EOption option, const char *value, SHostOptions &out)
		{
			SPlayOptions	&play = out.m_PlayOptions;
			float			v[3];
			switch (option)
			{
			// The switches arrive with a null value, so their cases must not read it.
			case Option_LogFile:	out.m_LogFile = true; return true;
			case Option_Stats:		play.m_Stats = true; return true;
			case Option_Play:		out.m_Play = true; play.m_EffectPath = value; return *value != '\0';
			case Option_KeepSource:	out.m_BakeOptions.m_KeepSource = true; return true;
			case Option_Bake:		out.m_Bake = true; out.m_BakeOptions.m_SourcePath = value; return *value != '\0';
			// Sets both paths, because --play or --bake may come later on the line and which of
			// them applies is not known yet.
			case Option_Out:		play.m_OutFolder = out.m_BakeOptions.m_OutPath = value; return *value != '\0';
			case Option_Frames:		return _ParseCount(value, 1, SPlayOptions::kMaxFrames, play.m_Frames);
			case Option_Workers:	return _ParseCount(value, 1, SPlayOptions::kMaxWorkers, play.m_Workers);
			case Option_Dt:
				if (!_ParseFloats(value, ',', v, 1) || !(v[0] > 0.0f))
					return false;
				play.m_Dt = v[0];
				return true;
			case Option_Fov:
				if (!_ParseFloats(value, ',', v, 1) || !(v[0] > 0.0f && v[0] < 180.0f))
					return false;
				play.m_FovDegrees = v[0];
				return true;
			case Option_Size:
			{
				// "640x480" splits at the first x into "640" and "480"; a second x stays in the
				// height, where _ParseCount refuses it. Each side has room for 15 digits and the
				// terminator.
				const char	*x = strchr(value, 'x');
				char		width[16], height[16];
				if (x == nullptr || size_t(x - value) >= sizeof(width) || strlen(x + 1) >= sizeof(height))
					return false;
				memcpy(width, value, size_t(x - value));
				width[x - value] = '\0';
				strcpy(height, x + 1);
				return _ParseCount(width, 1, SPlayOptions::kMaxSide, play.m_Width) &&
					   _ParseCount(height, 1, SPlayOptions::kMaxSide, play.m_Height);
			}
			case Option_Camera:
			case Option_LookAt:
				if (!_ParseFloats(value, ',', v, 3))
					return false;
				(option == Option_Camera ? play.m_Camera : play.m_LookAt) = CFloat3(v[0], v[1], v[2]);
				return true;
			}
			return false;
		}

		__attribute__((format(printf, 3, 4)))
		bool	_UsageError(const char *program, FILE *errors, const char *format, ...)
		{
			va_list	args;
			va_start(args, format);
			fprintf(errors, "qw_host: error: ");
			vfprintf(errors, format, args);
			fprintf(errors, "\n");
			va_end(args);
			PrintUsage(program, errors);
			return false;
		}
	}

	void	PrintUsage(const char *program, FILE *out)
	{
		fprintf(out, "usage: %s [--logfile]\n", program);
		fprintf(out, "       %s --play EFFECT --out DIR [--frames N] [--dt S] [--size WxH] [--camera x,y,z]"
				" [--look-at x,y,z] [--fov DEG] [--workers N] [--stats] [--logfile]\n", program);
		fprintf(out, "       %s --bake SOURCE.qwfx --out FILE.qwb [--keep-source] [--logfile]\n", program);
		fprintf(out, "       %s -h | --help\n", program);
		fprintf(out, "Without --play or --bake: boots every library and shuts down. --play plays EFFECT (a source,\n"
					 "compiled first, or a baked effect as it is) into DIR/frame_0000.png and on. --bake bakes a\n"
					 "source the way the editor does (no source kept, build version \"Default\") into FILE, which\n"
					 "it creates or replaces only when it is a bake.\n"
					 "An effect below the root of a FlarewispProject.qwproj in its folder or a folder above is\n"
					 "played and baked under that project's settings, with its root as the pack.\n");
		// The defaults as the options hold them.
		const SPlayOptions	d;
		fprintf(out, "Options:\n");
		fprintf(out, "  --frames N        frames to play (default %u)\n", d.m_Frames);
		fprintf(out, "  --dt S            seconds from one frame to the next (default %g, 1/60)\n", double(d.m_Dt));
		fprintf(out, "  --size WxH        frame size in pixels (default %ux%u)\n", d.m_Width, d.m_Height);
		fprintf(out, "  --camera x,y,z    camera position (default %g,%g,%g)\n", double(d.m_Camera.x()), double(d.m_Camera.y()), double(d.m_Camera.z()));
		fprintf(out, "  --look-at x,y,z   point the camera looks at (default %g,%g,%g)\n", double(d.m_LookAt.x()), double(d.m_LookAt.y()), double(d.m_LookAt.z()));
		fprintf(out, "  --fov DEG         vertical field of view in degrees (default %g)\n", double(d.m_FovDegrees));
		// The default is held as 0, which --workers itself refuses, so it is described in words.
		fprintf(out, "  --workers N       worker threads (default: the kernel's pool, one per processor the process may use)\n");
		fprintf(out, "  --stats           update, render and raster times and counts per frame on the standard output\n");
		fprintf(out, "  --keep-source     (--bake) keeps the source in the bake\n");
		fprintf(out, "  --logfile         also writes the log into flarewisp.htm\n");
	}

	bool	ParseCommandLine(int argc, const char * const *argv, SHostOptions &out, FILE *errors)
	{
		const char	*program = argc > 0 ? argv[0] : "qw_host";
		SHostOptions	options;
		for (int i = 1; i < argc; ++i)
		{
			// Help is looked for over the whole line before anything is judged, so it wins over an
			// unknown option and even where a value belongs, as in "--out --help".
			if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0)
			{
				out = SHostOptions();
				out.m_Help = true;
				return true;
			}
		}
		bool			seen[QW_ARRAY_COUNT(kOptions)] = {};
		const char		*firstPlayOption = nullptr;
		for (int i = 1; i < argc; ++i)
		{
			const SOptionDesc	*desc = _Find(argv[i]);
			if (desc == nullptr)
				return _UsageError(program, errors, "unknown option \"%s\"", argv[i]);
			bool	&once = seen[desc - kOptions];
			if (once)
				return _UsageError(program, errors, "%s given twice", desc->m_Name);
			once = true;
			const char	*value = nullptr;
			if (desc->m_Value != nullptr)
			{
				if (i + 1 >= argc)
					return _UsageError(program, errors, "%s needs %s", desc->m_Name, desc->m_Value);
				// An option where the value belongs: the value was left out
				// (a file of that name is given as ./--out).
				if (const SOptionDesc *next = _Find(argv[i + 1]))
					return _UsageError(program, errors, "%s needs %s, not the option %s", desc->m_Name, desc->m_Value, next->m_Name);
				value = argv[++i];
			}
			// A switch has no text for this message, so its case in _Store must return true.
			if (!_Store(desc->m_Option, value, options))
				return _UsageError(program, errors, "%s needs %s", desc->m_Name, desc->m_Value);
			// Whatever is not listed here counts as a play option: a new option for bakes or for
			// every run has to be added to the condition. The first one is kept to be named in the
			// error.
			if (desc->m_Option != Option_LogFile && desc->m_Option != Option_Play && desc->m_Option != Option_Bake &&
				desc->m_Option != Option_Out && desc->m_Option != Option_KeepSource && firstPlayOption == nullptr)
				firstPlayOption = desc->m_Name;
		}

		if (options.m_Play && options.m_Bake)
			return _UsageError(program, errors, "--play and --bake exclude each other");
		if (!options.m_Play && firstPlayOption != nullptr)
			return _UsageError(program, errors, "%s needs --play", firstPlayOption);
		if (!options.m_Play && !options.m_Bake && options.m_PlayOptions.m_OutFolder != nullptr)
			return _UsageError(program, errors, "--out needs --play or --bake");
		if (!options.m_Bake && options.m_BakeOptions.m_KeepSource)
			return _UsageError(program, errors, "--keep-source needs --bake");
		if (options.m_Bake && options.m_BakeOptions.m_OutPath == nullptr)
			return _UsageError(program, errors, "--bake needs --out FILE");
		if (options.m_Play)
		{
			const SPlayOptions	&play = options.m_PlayOptions;
			SCamera				camera;
			if (play.m_OutFolder == nullptr)
				return _UsageError(program, errors, "--play needs --out DIR");
			// The camera is built to test the values before the run starts and is then dropped;
			// _Play builds its own from the same options.
			if (!BuildCamera(play.m_Camera, play.m_LookAt, play.m_FovDegrees, play.m_Width, play.m_Height, camera))
				return _UsageError(program, errors, "--camera and --look-at give no direction to look in");
		}
		out = options;
		return true;
	}

	bool	FramePath(const char *outFolder, u32 frame, char *path, u32 pathSize)
	{
		// Frame 0 would wrap to 4294967295 in the subtraction below.
		if (frame == 0)
			return false;
		const size_t	length = strlen(outFolder);
		const char		*separator = length != 0 && outFolder[length - 1] == '/' ? "" : "/";
		// Four digits are a minimum: frame 1 gives frame_0000.png, frame 10001 gives
		// frame_10000.png.
		const int		written = snprintf(path, pathSize, "%s%sframe_%04u.png", outFolder, separator, frame - 1);
		// snprintf returns the length the whole path needs, without the terminator, so a length
		// equal to pathSize was already cut short.
		return written >= 0 && u32(written) < pathSize;
	}
}

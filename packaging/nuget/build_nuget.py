"""Builds the NuGet package Pellix of a release from its binary archives in DIST (already written
there): the C# binding compiled by Mono's mcs into lib/netstandard2.0/Pellix.dll, and the three
native libraries under runtimes/<rid>/native/ by the names they ship as (libpellix.so.1 on
Linux, pellix.dll on Windows), which is what the binding loads.

    python3 build_nuget.py DIST VERSION

A .nupkg is an Open Packaging Conventions zip: the manifest (Pellix.nuspec, from
package_manifest.xml.in) at the top, [Content_Types].xml, and _rels/.rels pointing at the
manifest; the namespaces of those two parts and the manifest's relationship type are the
identifiers the format defines, without which nuget finds no manifest. The optional
core-properties part is left out (nuget reads the manifest alone). The package is written here
directly, reproducibly: entries in a fixed order, SOURCE_DATE_EPOCH times, fixed modes.

The assembly references mscorlib as compiled against Mono's .NET Framework 4.7.2 reference
assemblies, using only types that .NET Standard 2.0 also has; .NET Standard 2.0, .NET Core 2.0
and .NET 5 and newer map mscorlib onto their own through their mscorlib facade.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCES = '/usr/lib/mono/4.7.2-api'

# Runtime identifier: archive suffix, the library inside the archive, its name in the package.
NATIVE = [
    ('linux-x64', 'linux-x86_64', 'lib/libpellix.so.{version}', 'libpellix.so.1'),
    ('linux-arm64', 'linux-aarch64', 'lib/libpellix.so.{version}', 'libpellix.so.1'),
    ('win-x64', 'windows-x86_64', 'bin/pellix.dll', 'pellix.dll'),
]

CONTENT_TYPES = '''<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="1" ContentType="application/octet" />
  <Default Extension="txt" ContentType="application/octet" />
</Types>
'''

RELATIONSHIPS = '''<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Pellix.nuspec" Id="R{manifest}" />
</Relationships>
'''


def unpack(archive, into):
    if archive.endswith('.zip'):
        with zipfile.ZipFile(archive) as z:
            z.extractall(into)
    else:
        with tarfile.open(archive) as t:
            t.extractall(into)


def compile_binding(source, version, work):
    """Pellix.dll from the archive's Pellix.cs, as C# 5 (the oldest language the binding keeps
    to), against the reference assemblies alone (no compiler defaults), with the release's
    version as the assembly's."""
    shutil.copyfile(source, os.path.join(work, 'Pellix.cs'))
    with open(os.path.join(work, 'AssemblyInfo.cs'), 'w') as f:
        f.write('using System.Reflection;\n'
                '[assembly: AssemblyTitle("pellix")]\n'
                '[assembly: AssemblyVersion("%s.0")]\n'
                '[assembly: AssemblyFileVersion("%s.0")]\n'
                '[assembly: AssemblyInformationalVersion("%s")]\n' % (version, version, version))
    subprocess.run(['mcs', '-nologo', '-langversion:5', '-warnaserror', '-target:library',
                    '-optimize+', '-nostdlib', '-noconfig',
                    '-r:' + os.path.join(REFERENCES, 'mscorlib.dll'), '-out:Pellix.dll',
                    'Pellix.cs', 'AssemblyInfo.cs'], cwd=work, check=True)
    with open(os.path.join(work, 'Pellix.dll'), 'rb') as f:
        return f.read()


def main():
    dist, version = sys.argv[1:]
    stamp = time.gmtime(int(os.environ['SOURCE_DATE_EPOCH']))[:6]
    parts = []  # (name, bytes), in the order written
    with tempfile.TemporaryDirectory() as work:
        for rid, suffix, library, name in NATIVE:
            tree = 'dravex-pellix-%s-%s' % (version, suffix)
            archive = os.path.join(dist, tree + ('.zip' if rid.startswith('win') else '.tar.gz'))
            unpack(archive, os.path.join(work, rid))
            with open(os.path.join(work, rid, tree, library.format(version=version)), 'rb') as f:
                parts.append(('runtimes/%s/native/%s' % (rid, name), f.read()))
            with open(os.path.join(work, rid, tree, 'THIRD_PARTY_LICENSES'), 'rb') as f:
                parts.append(('THIRD_PARTY_LICENSES.%s.txt' % rid, f.read()))
        linux = os.path.join(work, 'linux-x64', 'dravex-pellix-%s-linux-x86_64' % version)
        with open(os.path.join(linux, 'LICENSE'), 'rb') as f:
            parts.append(('LICENSE.txt', f.read()))
        parts.append(('lib/netstandard2.0/Pellix.dll',
                      compile_binding(os.path.join(linux, 'bindings', 'Pellix.cs'), version, work)))
    with open(os.path.join(HERE, 'package_manifest.xml.in'), encoding='utf-8') as f:
        nuspec = f.read().replace('@VERSION@', version).encode()
    parts.sort()
    digest = hashlib.sha256(nuspec)
    for name, data in parts:
        digest.update(name.encode() + b'\0' + hashlib.sha256(data).digest())
    identity = digest.hexdigest()
    parts = ([('Pellix.nuspec', nuspec)] + parts + [
        ('_rels/.rels', RELATIONSHIPS.format(manifest=identity[32:48].upper()).encode()),
        ('[Content_Types].xml', CONTENT_TYPES.encode()),
    ])
    with zipfile.ZipFile(os.path.join(dist, 'Pellix.%s.nupkg' % version), 'w') as z:
        for name, data in parts:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            z.writestr(entry, data, compresslevel=9)


if __name__ == '__main__':
    main()
